/*
 * Collects the positions of each symbol in a fixed table with linear probing: Insert starts at the
 * symbol's home node and moves on until a node accepts it. The wrap-around by mask needs kNodes to
 * be a power of two.
 */
#include "pelk/sorv2/matching/small_hash.h"

#include <cstdio>

#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/utf8.h"

namespace Pelk::Sorv2 {

// An empty position list marks a free node, whatever m_symbol holds. Returns 0 when another symbol
// owns the node, which tells Insert to probe further, and otherwise the new number of positions.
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
    const char16_t symbol = node.GetSymbol();
    std::fprintf(stderr, " symbol <%s> : ",
                 Utf16ToUtf8(std::u16string_view(&symbol, 1)).c_str());
    for (const uint8_t position : node.GetOffsets()) std::fprintf(stderr, " %3d", position);
    std::fprintf(stderr, "\n");
  }
}

}  // namespace Pelk::Sorv2
