// Name-like sample strings for the approximate index's tests and benchmark:
// seeded, so every run sees the same strings.
#ifndef PELK_TESTS_MATCHING_SAMPLE_NAMES_H_
#define PELK_TESTS_MATCHING_SAMPLE_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace Pelk::Sorv2::samples {

// Two to four syllables of European surnames and first names: 4 to about
// 16 characters, capitalised.
inline std::u16string RandomName(std::mt19937& rng) {
  static const char* const kOnsets[] = {"", "b", "br", "ch", "d", "f", "g", "gr", "h", "k",
                                        "kr", "l", "m", "n", "p", "r", "s", "sch", "st", "t",
                                        "v", "w", "z", "j"};
  static const char* const kVowels[] = {"a", "e", "i", "o", "u", "ei", "au", "ie", "y", "ae"};
  static const char* const kCodas[] = {"", "", "", "n", "r", "l", "s", "ck", "tt", "nn",
                                       "rt", "ng", "x", "m", "k"};
  std::u16string s;
  const int syllables = 2 + static_cast<int>(rng() % 3);
  for (int i = 0; i < syllables; ++i) {
    for (const char* part : {kOnsets[rng() % std::size(kOnsets)],
                             kVowels[rng() % std::size(kVowels)],
                             kCodas[rng() % std::size(kCodas)]}) {
      for (; *part; ++part) s.push_back(static_cast<char16_t>(*part));
    }
  }
  if (s.size() < 4) s += u"son";
  s[0] = static_cast<char16_t>(s[0] - 'a' + 'A');
  return s;
}

// One substitution, deletion, insertion or swap of neighbours, never of
// the first character. REQUIRES: s.size() >= 3.
inline std::u16string Typo(std::u16string s, std::mt19937& rng) {
  const size_t i = 1 + rng() % (s.size() - 2);
  switch (rng() % 4) {
    case 0: s[i] = static_cast<char16_t>('a' + rng() % 26); break;
    case 1: s.erase(i, 1); break;
    case 2: s.insert(s.begin() + i, static_cast<char16_t>('a' + rng() % 26)); break;
    default: std::swap(s[i], s[i + 1]); break;
  }
  return s;
}

inline std::vector<std::u16string> DistinctNames(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::unordered_set<std::u16string> seen;
  std::vector<std::u16string> names;
  names.reserve(count);
  while (names.size() < count) {
    std::u16string name = RandomName(rng);
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace Pelk::Sorv2::samples

#endif  // PELK_TESTS_MATCHING_SAMPLE_NAMES_H_
