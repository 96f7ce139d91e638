// The prime rule shared by the string hash table and the key hash table.
#ifndef PELK_STORAGE_NEXT_PRIME_H_
#define PELK_STORAGE_NEXT_PRIME_H_

#include <cstdint>

namespace Pelk::Sorv2 {

// The next prime above x. Values up to 10 come from a table in which 0
// gives 1; above that, the first odd y > x with no odd divisor d,
// 3 <= d <= truncated sqrt(y).
uint32_t NextPrimeAbove(uint32_t x);

// Whether the odd number y passes that divisor test.
bool PassesPrimeTest(uint32_t y);

}  // namespace Pelk::Sorv2

#endif  // PELK_STORAGE_NEXT_PRIME_H_
