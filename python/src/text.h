// Values crossing between Python and the library. A Python str becomes
// UTF-8 (what the host API splits into UTF-16 words, characters beyond the
// Basic Multilingual Plane as surrogate pairs) and UTF-16 words become str
// again; record IDs are ints of 64 bits; scores are doubles on the
// library's fixed-point scale.
//
// Cells of records and queries must be str: None, NaN, numbers and strings
// with unpaired surrogates are refused with a message that names the value
// and where it was found. All functions need the GIL.
#ifndef PELK_PYTHON_TEXT_H_
#define PELK_PYTHON_TEXT_H_

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "pelk/sorv2/query/fixed_point_score.h"

namespace pelkpy {

// The UTF-8 text of the str `value`; `where` names it in the error raised
// for anything else ("column 'surname', row 3").
std::string CellText(pybind11::handle value, std::string_view where);

// The UTF-8 text of `value` if it is a str, else of str(value): keys may be
// numbers.
std::string KeyText(pybind11::handle value, std::string_view where);

// A Python str of UTF-16 code units (surrogate pairs joined).
pybind11::str ToPython(std::u16string_view units);

// None or a float NaN: what pandas holds for a missing cell.
bool IsMissing(pybind11::handle value);

// The record ID `value`, an int in 0..2**64-1; `what` names it in errors.
uint64_t RecordIdOf(pybind11::handle value, std::string_view what);

// A score of the library's fixed-point scale as the nearest double, and
// back: Python sees the stored step exactly (not its float reading), and a
// score it hands back, for merging shards, finds the same step again.
inline double ScoreOf(uint16_t fixed_point) {
  return fixed_point / static_cast<double>(Pelk::Sorv2::kFixedPointOne);
}
uint16_t FixedPointOf(double score);

}  // namespace pelkpy

#endif  // PELK_PYTHON_TEXT_H_
