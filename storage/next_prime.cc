/*
 * Finds primes by trial division with odd divisors; even numbers must be ruled out before
 * PassesPrimeTest, since it does not try 2.
 */
#include "storage/next_prime.h"

#include <cmath>

namespace Pelk::Sorv2 {

bool PassesPrimeTest(uint32_t y) {
  const uint32_t r = static_cast<uint32_t>(std::sqrt(static_cast<double>(y))) + 1;
  // Below 9 no odd divisor needs trying.
  if (r <= 3) return true;
  for (uint32_t d = 3; d < r; d += 2) {
    if (y % d == 0) return false;
  }
  return true;
}

uint32_t NextPrimeAbove(uint32_t x) {
  static constexpr uint32_t kSmall[11] = {1, 2, 3, 5, 5, 7, 7, 11, 11, 11, 11};
  if (x <= 10) return kSmall[x];
  for (uint32_t y = x + 1;; ++y) {
    if ((y & 1) != 0 && PassesPrimeTest(y)) return y;
  }
}

}  // namespace Pelk::Sorv2
