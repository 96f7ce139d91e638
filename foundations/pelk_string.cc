#include "pelk/sorv2/foundations/pelk_string.h"

#include <algorithm>
#include <limits>

#include "pelk/sorv2/foundations/stream_helper.h"

namespace Pelk::Sorv2 {

SavePelkString::SavePelkString(const std::u16string& s, std::ostream* os, int32_t& status) {
  status = 0;
  try {
    if (s.size() >= std::numeric_limits<uint32_t>::max()) {
      status = 1;
      return;
    }
    try {
      StreamHelper::WriteULong(os, static_cast<uint32_t>(s.size()));
    } catch (...) {
      status = 1;
      return;
    }
    if (!s.empty()) {
      StreamHelper::WriteUnits(os, std::u16string_view(s.c_str(), s.size() + 1));
    }
  } catch (...) {
    status = 2;
  }
}

LoadPelkString::LoadPelkString(std::u16string& s, std::istream* is) {
  s.clear();
  try {
    uint32_t count;
    StreamHelper::ReadULong(is, count);
    if (count == 0) return;
    // Read in blocks rather than allocating for the count at once, so that a
    // damaged count costs no more memory than the stream holds.
    constexpr uint64_t kBlockUnits = 4096;
    std::u16string units;
    for (uint64_t left = uint64_t{count} + 1; left > 0;) {
      const size_t n = static_cast<size_t>(std::min(left, kBlockUnits));
      const size_t at = units.size();
      units.resize(at + n);
      StreamHelper::ReadUnits(is, std::span<char16_t>(units.data() + at, n));
      left -= n;
    }
    s.assign(units.c_str());  // up to the first zero unit
  } catch (...) {
    s.clear();
  }
}

void Vec2PelkStringFt::Vec2PelkString(std::u16string& s, std::vector<char16_t> v) {
  if (v.empty() || v.back() != 0) v.push_back(0);
  s.assign(v.data());
}

void PelkString2VecFt::PelkString2Vec(std::vector<char16_t>& v, const std::u16string& s) {
  v.assign(s.begin(), s.end());
  v.push_back(0);
}

}  // namespace Pelk::Sorv2
