/*
 * Hashes UTF-16 strings by summing logarithms of primes, one table entry per code unit, weighted
 * by position. The constructor sizes m_table and then fills it; Sum only reads it. The hashes are
 * the bit pattern of that double, whole or folded, so a change to the table values or the order of
 * additions changes them.
 */
#include "pelk/sorv2/storage/string_hash.h"

#include <bit>
#include <cmath>

#include "pelk/sorv2/foundations/fp_mode.h"
#include "storage/next_prime.h"

namespace Pelk::Sorv2 {

namespace {

constexpr uint32_t kDefaultStart = 611;
constexpr uint32_t kPrimeStep = 4;
// The table size is the first number from here upward that passes the
// prime test: 2053.
constexpr uint32_t kMinTableSize = 2049;

double ClearLowBits(double v) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(v) & ~uint64_t{3});
}

}  // namespace

uint32_t StringHash::CalcNextPrimeNumber(uint32_t x) { return NextPrimeAbove(x); }

StringHash::StringHash() : StringHash(kDefaultStart) {}

StringHash::StringHash(uint32_t start) {
  ResetFloatingPointMode();
  uint32_t size = kMinTableSize;
  while ((size & 1) == 0 || !PassesPrimeTest(size)) ++size;
  m_table.assign(size, 0.0);
  InitPrimeNumbers(start, kPrimeStep);
}

StringHash::~StringHash() = default;

void StringHash::InitPrimeNumbers(uint32_t start, uint32_t step) {
  ResetFloatingPointMode();
  uint32_t p = CalcNextPrimeNumber(start);
  // With start 611 the first entry is the log of 613; four primes further, past 617, 619 and 631,
  // the second is the log of 641.
  m_table[0] = ClearLowBits(std::log(static_cast<double>(p)));
  for (size_t i = 1; i < m_table.size(); ++i) {
    for (uint32_t k = 0; k < step; ++k) {
      ResetFloatingPointMode();
      p = CalcNextPrimeNumber(p);
    }
    m_table[i] = ClearLowBits(std::log(static_cast<double>(p)));
  }
}

double StringHash::Sum(const char16_t* s, uint32_t len) const {
  ResetFloatingPointMode();
  const uint32_t n = static_cast<uint32_t>(m_table.size());
  double acc = 0.0;
  for (uint32_t i = 0; i < len; ++i) {
    // Weights run 1, 3, 5 and so on, which makes the sum depend on the order of the units; the
    // 64-bit arithmetic keeps 2 * i from wrapping.
    const double weight = static_cast<double>(2 * uint64_t{i} + 1);
    const double term = weight * m_table[static_cast<uint16_t>(s[i]) % n];
    acc = acc + term;
  }
  return acc;
}

uint32_t StringHash::GetStringHash(const char16_t* s, uint32_t len) const {
  const uint64_t bits = std::bit_cast<uint64_t>(Sum(s, len));
  // Adds the two halves modulo 2^32; an empty string sums to 0.0 and so hashes to 0.
  return static_cast<uint32_t>(bits) + static_cast<uint32_t>(bits >> 32);
}

uint32_t StringHash::GetStringHash(const std::u16string& s) const {
  return GetStringHash(s.data(), static_cast<uint32_t>(s.size()));
}

uint64_t StringHash::GetStringHash64(const char16_t* s, uint32_t len) const {
  return std::bit_cast<uint64_t>(Sum(s, len));
}

uint64_t StringHash::GetStringHash64(const std::u16string& s) const {
  return GetStringHash64(s.data(), static_cast<uint32_t>(s.size()));
}

}  // namespace Pelk::Sorv2
