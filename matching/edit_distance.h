// Edit distance with unit costs (insertion, deletion, substitution) of two
// strings of 16-bit characters, compared as plain values.
//
// EditDistance is the one the library uses: the bit-parallel algorithm of
// Myers in Hyyrö's formulation with the shorter string as the pattern, one
// word operation per character of the longer string while the pattern fits
// a 64-bit word, and one per 64 pattern units beyond that.
// EditDistanceByRows is the plain dynamic programme, one byte per cell and
// one row at a time: the reference that tests check the fast path against
// and that the benchmark measures it against.
#ifndef PELK_SORV2_MATCHING_EDIT_DISTANCE_H_
#define PELK_SORV2_MATCHING_EDIT_DISTANCE_H_

#include <cstdint>

namespace Pelk::Sorv2 {

// Longest string either function accepts: every distance fits a byte.
inline constexpr uint32_t kMaxEditDistanceLen = 255;

// REQUIRES: la, lb <= kMaxEditDistanceLen.
uint32_t EditDistance(const char16_t* a, uint32_t la, const char16_t* b, uint32_t lb);

// REQUIRES: la, lb <= kMaxEditDistanceLen.
uint32_t EditDistanceByRows(const char16_t* a, uint32_t la, const char16_t* b, uint32_t lb);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_EDIT_DISTANCE_H_
