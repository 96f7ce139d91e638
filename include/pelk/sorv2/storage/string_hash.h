// StringHash: the 32-bit (or 64-bit) key of a string of 16-bit units.
//
// The key is a position-weighted sum of logarithms of primes, computed in
// double precision strictly left to right:
//   acc = sum over i of (2i + 1) * table[s[i] mod 2053]
// and folded to 32 bits as (low word + high word) of acc's bit pattern.
// Table entry i is ln of every fourth prime after the start bound (611 by
// default: ln 613, ln 641, ...), with the two lowest bits of its IEEE-754
// pattern cleared. Keys are stored in module files, so the bits must be the
// same in every process: each operation first resets the calling thread to
// round-to-nearest, and the project is built without floating-point
// contraction.
//
// Thread safety: the table is filled by the constructor and never changes;
// any number of threads may hash at once.
#ifndef PELK_SORV2_STORAGE_STRING_HASH_H_
#define PELK_SORV2_STORAGE_STRING_HASH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API StringHash {
 public:
  StringHash();
  // Table of primes beginning after `start`.
  explicit StringHash(uint32_t start);
  ~StringHash();

  // Copies hold their own table.
  StringHash(const StringHash&) = default;
  StringHash& operator=(const StringHash&) = default;

  // `len` units of `s` count; no terminator is needed. The empty string
  // hashes to 0.
  uint32_t GetStringHash(const char16_t* s, uint32_t len) const;
  uint32_t GetStringHash(const std::u16string& s) const;
  // The 64-bit pattern of the sum itself.
  uint64_t GetStringHash64(const char16_t* s, uint32_t len) const;
  uint64_t GetStringHash64(const std::u16string& s) const;

  uint32_t GetSize() const { return static_cast<uint32_t>(m_table.size()); }
  double GetTableEntry(uint32_t i) const { return m_table[i]; }

 private:
  // The next prime above x; 0 gives 1 by the rule of the table.
  static uint32_t CalcNextPrimeNumber(uint32_t x);
  void InitPrimeNumbers(uint32_t start, uint32_t step);
  double Sum(const char16_t* s, uint32_t len) const;

  std::vector<double> m_table;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_STRING_HASH_H_
