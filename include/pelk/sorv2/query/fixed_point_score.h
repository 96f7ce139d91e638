// The 16-bit fixed-point scale of every stored score, and the one round
// trip through it that the search relies on.
//
// A score s in 0..1 is stored as floor(s x 50000) computed in double
// precision and read back as the stored value x 2e-5 narrowed to float;
// 1.0 is stored as 50000. Reading back is exact and strictly increasing, so
// two stored scores compare the same as integers and as floats.
#ifndef PELK_SORV2_QUERY_FIXED_POINT_SCORE_H_
#define PELK_SORV2_QUERY_FIXED_POINT_SCORE_H_

#include <cstdint>

namespace Pelk::Sorv2 {

inline constexpr uint16_t kFixedPointOne = 50000;

// floor(score x 50000), its integer part cut to 16 bits. No clamping: the
// caller passes 0..1 (values outside wrap; NaN gives 0).
// The floor is taken by truncating and stepping down below zero: exact
// wherever the integer part fits, and cheaper than std::floor on CPUs
// without SSE4.1's rounding instruction, which the portable build assumes.
inline uint16_t ScoreToFixedPoint(double score) {
  const double scaled = score * kFixedPointOne;
  if (!(scaled > -9.0e18 && scaled < 9.0e18)) return 0;
  int64_t whole = static_cast<int64_t>(scaled);
  if (static_cast<double>(whole) > scaled) --whole;
  return static_cast<uint16_t>(whole);
}

inline float FixedPointToScore(uint16_t value) { return static_cast<float>(value * 2e-5); }

// A stored score read back as a float and stored again, which is how a
// score passes from one record to the next: a verified string's or a
// numeric variant's score to its candidates, a candidate's score to its
// word edge (both setters take floats). It is not the identity: for about
// half of the values v, v x 2e-5 narrowed to float lies below v / 50000 and
// the floor lands one step lower (1 becomes 0, 49999 becomes 49998), and
// a second pass may lower it again. Every ranking the library has returned
// carries that step, so the code that hands a stored score on takes it
// through here instead of copying it.
inline uint16_t RestoredFixedPoint(uint16_t value) {
  return ScoreToFixedPoint(FixedPointToScore(value));
}

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_QUERY_FIXED_POINT_SCORE_H_
