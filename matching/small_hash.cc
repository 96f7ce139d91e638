#include "pelk/sorv2/matching/small_hash.h"

#include <cstdio>

#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

uint64_t SmallHashNode::SetSymbol(char16_t symbol, uint8_t position) {
  if (m_offsets.empty()) {
    m_symbol = symbol;
  } else if (m_symbol != symbol) {
    return 0;
  }
  m_offsets.push_back(position);
  return m_offsets.size();
}

uint64_t SmallHash::Insert(char16_t symbol, uint8_t position) {
  uint32_t h = Home(symbol);
  // Bounded by the table size, so that a full table cannot make us circle.
  for (uint32_t probes = 0; probes < kNodes; ++probes) {
    if (const uint64_t count = m_nodes[h].SetSymbol(symbol, position)) return count;
    h = (h + 1) & (kNodes - 1);
  }
  throw SorvException(SorvException::BeyondLimits);
}

void SmallHash::Clear() {
  for (SmallHashNode& node : m_nodes) node.Clear();
}

void SmallHash::Print() const {
  for (const SmallHashNode& node : m_nodes) {
    if (node.empty()) continue;
    // One 16-bit unit in UTF-8; a lone surrogate half has no encoding of
    // its own and is shown as the replacement character.
    uint32_t c = node.GetSymbol();
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    char utf8[4] = {};
    if (c < 0x80) {
      utf8[0] = static_cast<char>(c);
    } else if (c < 0x800) {
      utf8[0] = static_cast<char>(0xC0 | (c >> 6));
      utf8[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8[0] = static_cast<char>(0xE0 | (c >> 12));
      utf8[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
    std::fprintf(stderr, " symbol <%s> : ", utf8);
    for (const uint8_t position : node.GetOffsets()) std::fprintf(stderr, " %3d", position);
    std::fprintf(stderr, "\n");
  }
}

}  // namespace Pelk::Sorv2
