// Pieces of the synthetic person records that the benchmarks build their
// databases from: a seeded random source and pronounceable names. Each
// benchmark composes its own records from them; the same seed always gives
// the same records, so that figures of two runs compare.
#ifndef PELK_SORV2_BENCH_PERSON_RECORDS_H_
#define PELK_SORV2_BENCH_PERSON_RECORDS_H_

#include <cstdint>
#include <cstdlib>
#include <string>

namespace person_records {

// The number of records a benchmark builds at the most: SORV_BENCH_RECORDS,
// or one million, so that a short run can be asked for.
inline uint64_t RecordLimit() {
  const char* n = std::getenv("SORV_BENCH_RECORDS");
  return n ? std::strtoull(n, nullptr, 10) : 1'000'000;
}

// splitmix64: fast, and good enough for test data.
class Rng {
 public:
  explicit Rng(uint64_t seed) : m_state(seed) {}
  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // Below n, skewed towards small values as names are: a few are very
  // common. A uniform u in [0, 1) raised to `power` scales n.
  uint32_t Skewed(uint32_t n, uint32_t power) {
    const double u = static_cast<double>(Next() >> 11) * 0x1.0p-53;
    double x = u;
    for (uint32_t k = 1; k < power; ++k) x *= u;
    return static_cast<uint32_t>(x * n);
  }

 private:
  uint64_t m_state;
};

inline std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A lower-case name of at least `syllables` syllables; index i always gives
// the same name.
inline std::u16string Name(uint32_t i, uint32_t syllables) {
  static const char* const kSyl[] = {"ma", "ri", "an", "ne", "jo", "han", "sen", "berg",
                                     "li", "sa", "to", "mas", "el", "ke", "ler", "mann",
                                     "fi", "scher", "wa", "ter", "bra", "un", "ko", "vak"};
  constexpr uint32_t kCount = sizeof kSyl / sizeof kSyl[0];
  std::string s;
  uint32_t x = i;
  for (uint32_t k = 0; k < syllables || x > 0; ++k) {
    s += kSyl[x % kCount];
    x /= kCount;
  }
  return Ascii(s);
}

}  // namespace person_records

#endif  // PELK_SORV2_BENCH_PERSON_RECORDS_H_
