// Positions of the symbols of one short string, found with one lookup.
//
// SmallHash is an open-addressed table of exactly 512 nodes. A symbol's home
// slot is its 16-bit value modulo 511 (slot 511 is reached only by probing);
// collisions probe linearly to the next slot, 511 wrapping to 0. A node is
// free while its positions array is empty, so clearing the table keeps every
// array's capacity and refilling it for the next string of similar shape
// allocates nothing.
//
// Invariants: a symbol lives in at most one node; the positions of a node
// are in the order they were inserted (increasing, as BucketHash inserts
// them). The analysed strings have at most 127 symbols, far fewer than the
// 512 nodes; a table filled to the last node refuses a further symbol.
//
// Thread safety: used by one thread at a time; const members may be called
// concurrently while nobody inserts or clears.
#ifndef PELK_SORV2_MATCHING_SMALL_HASH_H_
#define PELK_SORV2_MATCHING_SMALL_HASH_H_

#include <array>
#include <cstdint>
#include <vector>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// One symbol and the positions where it occurs; free while it has none.
class PELK_SORV_API SmallHashNode {
 public:
  char16_t GetSymbol() const { return m_symbol; }
  bool GetSymbol(char16_t symbol) const { return m_symbol == symbol; }
  const std::vector<uint8_t>& GetOffsets() const { return m_offsets; }
  const std::vector<uint8_t>* GetOffsetsPtr() const { return &m_offsets; }

  // On a free node: takes the symbol, records the position and returns 1.
  // On a node of the same symbol: records the position and returns the new
  // count. On a node of another symbol: returns 0 and changes nothing.
  uint64_t SetSymbol(char16_t symbol, uint8_t position);

  // Frees the node; the symbol stays as it was.
  void Clear() { m_offsets.clear(); }
  bool empty() const { return m_offsets.empty(); }

 private:
  char16_t m_symbol = 0;
  std::vector<uint8_t> m_offsets;
};

class PELK_SORV_API SmallHash {
 public:
  static constexpr uint32_t kNodes = 512;

  // Appends the position to the symbol's node, claiming a free node for a
  // new symbol; returns the number of positions the symbol now has.
  // Throws SorvException 504 when a new symbol finds every node taken.
  uint64_t Insert(char16_t symbol, uint8_t position);

  // The symbol's positions, or null when the symbol is absent.
  const std::vector<uint8_t>* GetSymbolPositions(char16_t symbol) const {
    const SmallHashNode* node = Find(symbol);
    return node ? node->GetOffsetsPtr() : nullptr;
  }
  uint64_t GetSymbolFreq(char16_t symbol) const {
    const SmallHashNode* node = Find(symbol);
    return node ? node->GetOffsets().size() : 0;
  }
  bool empty(char16_t symbol) const { return Find(symbol) == nullptr; }

  // Frees all 512 nodes.
  void Clear();

  // Writes every used node in slot order to the standard error stream:
  // " symbol <c> : " followed by " %3d" per position and a line feed; the
  // symbol is written in UTF-8.
  void Print() const;

 private:
  static uint32_t Home(char16_t symbol) { return symbol % 511u; }

  // Inline: the string-overlap scan looks a symbol up per candidate
  // position. Bounded by the table size, so a full table cannot make it
  // circle.
  const SmallHashNode* Find(char16_t symbol) const {
    uint32_t h = Home(symbol);
    for (uint32_t probes = 0; probes < kNodes; ++probes) {
      const SmallHashNode& node = m_nodes[h];
      if (node.empty()) return nullptr;
      if (node.GetSymbol(symbol)) return &node;
      h = (h + 1) & (kNodes - 1);
    }
    return nullptr;
  }

  std::array<SmallHashNode, kNodes> m_nodes;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_SMALL_HASH_H_
