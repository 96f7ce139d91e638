// FieldStore: the inverted index of one module.
//
// For every text ID the store keeps the list of RWIndex_t values at which
// that string occurs; list i belongs to text ID i. Every list holds at least
// one element (it is created with the string's first occurrence) and never
// the same value twice. The store has three states:
//   0 building  every list is a chain of nodes in one shared node array, so
//               that millions of lists can grow at once, in any order, with
//               no allocation per list; a list of one element keeps it in
//               its slot and uses no node;
//   1 fixed     every list lies sorted in one shared array, the chunk (4
//               bytes per occurrence), list after list in text-ID order;
//               in memory, when lists of up to 16 elements hold a good
//               share of the elements, those come first instead, each
//               within one 64-byte line, the lines filled best fit in
//               text-ID order, and then the longer lists: a search reads
//               hundreds of short lists, each in as few lines as it can.
//               Lists of one element keep it in their slot;
//   2 disk      loaded in disk mode: the lists keep only their headers and
//               read their elements from the module stream.
// MakeFixed (Fixate) moves the store from 0 to 1 and frees the node array.
//
// Occurrences gives a list's elements, in place or in a copy it owns.
// GetList, the element-array form of it, hands out, for a list of one
// element, a pointer into the store (not to be freed) and, for longer
// lists, a new array that the caller returns through ReleaseList. Elements
// come back in append order in state 0 and ascending in states 1 and 2; the
// module appends in record and word order, so both are ascending.
//
// Failure: Append, Occurrences and MakeFixed raise the library's exception;
// InsertInList, GetList and Fixate are their error-byte and boolean forms.
//
// Ownership: the store owns its node array and chunk; copying is not
// offered. Text IDs are not tested against the number of lists.
//
// Thread safety: building and fixation are single-threaded. In state 1 the
// reads change nothing and may run in parallel; the stream reads of state 2
// move the module stream's position, one caller at a time.
#ifndef PELK_SORV2_STORAGE_FIELD_STORE_H_
#define PELK_SORV2_STORAGE_FIELD_STORE_H_

#include <cstdint>
#include <cstdlib>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include "pelk/export.h"
#include "pelk/sorv2/storage/index_list.h"
#include "pelk/sorv2/storage/list_elements.h"
#include "pelk/sorv2/foundations/rw_index.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API FieldStore {
 public:
  // Values of the state byte (GetFixed).
  static constexpr unsigned char kBuilding = 0;
  static constexpr unsigned char kFixed = 1;
  static constexpr unsigned char kDisk = 2;
  // Nodes of the node array of a new store; it doubles when full.
  static constexpr uint32_t kInitialNodes = 1024;

  // An empty store in state 0 without a node array: it can create lists but
  // not grow them.
  FieldStore();
  // An empty store in state 0 with a node array of 1024 nodes. The hint is
  // not used.
  explicit FieldStore(uint32_t sizeHint);
  // Loads the section at the current position of `in`.
  FieldStore(std::istream* in, bool diskMode);
  ~FieldStore();

  FieldStore(const FieldStore&) = delete;
  FieldStore& operator=(const FieldStore&) = delete;

  // State 0: appends a list holding `rw`, the first occurrence of a new
  // string. Returns the number of lists, so the new text ID is the result
  // - 1; in another state adds nothing and returns the current number.
  uint32_t CreateNewList(RWIndex_t rw);

  // Whether Append can take occurrences: state 0 with a node array.
  bool CanAppend() const { return m_fixed == kBuilding && m_nodes; }
  // Appends `rw` to the list of `textID` and returns its new size. Raises
  // 508 unless CanAppend; a node array that cannot grow raises
  // BaseException 5 "[362]".
  uint32_t Append(uint32_t textID, RWIndex_t rw);
  // Append; without CanAppend sets *err = 1 and returns 0.
  uint32_t InsertInList(uint32_t textID, RWIndex_t rw, unsigned char* err);

  uint32_t GetSize() const { return static_cast<uint32_t>(m_lists.size()); }
  uint32_t GetListSize(uint32_t textID) const { return m_lists[textID].GetSize(); }

  // The elements of `textID`: in place for a list of one element and in
  // state 1, else a copy. States 0 and 1 in memory, state 2 through the
  // module stream; another state raises 508.
  ListElements Occurrences(uint32_t textID) const;
  ListElements Occurrences(std::istream* in, uint32_t textID) const;

  // The element-array forms of Occurrences. States 0 and 1; state 2 sets
  // *err = 1 and returns null.
  RWIndex_t* GetList(uint32_t textID, uint32_t* count, unsigned char* err) const;
  // State 2, reading from the module stream; otherwise *err = 1 and null.
  RWIndex_t* GetList(std::istream* in, uint32_t textID, uint32_t* count,
                     unsigned char* err) const;
  // Frees a result of GetList for `textID` (lists of two or more elements).
  void ReleaseList(RWIndex_t* list, uint32_t textID) const;
  // State 1: the elements of `textID` in place, without the copy that
  // GetList makes; valid as long as the store. Empty in states 0 and 2 and
  // for a packed list, which only GetList reads.
  std::span<const RWIndex_t> GetFixedList(uint32_t textID) const;
  // Hints that GetFixedList(textID) is called soon, for a caller that reads
  // many lists: the first fetches the list's header, the second, which
  // reads that header, the start of its elements, so it pays to call the
  // first a few lists ahead of the second. No effect outside state 1 (nor
  // for a list of one element, which lies in its header).
  void PrefetchFixedListHeader(uint32_t textID) const {
    if (m_fixed == kFixed) __builtin_prefetch(&m_lists[textID]);
  }
  void PrefetchFixedListElements(uint32_t textID) const {
    if (m_fixed != kFixed) return;
    const IndexList& list = m_lists[textID];
    if (list.GetSize() >= 2) __builtin_prefetch(ChunkBase() + list.GetPtr().value);
  }

  // State 0 -> 1; nothing in another state. Raises 508 without a node
  // array and 507 when a list cannot be read (the store stays in state 0).
  void MakeFixed();
  // MakeFixed, returning true instead of raising 507, else false.
  bool Fixate();
  // Shrinks the chunk to the values in use. Returns true, changing nothing,
  // in state 0 or without a chunk in use.
  bool ReduceChunk();

  // Writes the section; a store in state 2 raises 507.
  void Save(std::ostream* out);
  // Reads a section. A list count of 0 leaves the store as it was. A fixed
  // section loads into state 1 (memory) or 2 (disk); a building section
  // loads into state 0 and cannot be loaded in disk mode (508).
  void Load(std::istream* in, bool diskMode);

  unsigned char GetFixed() const { return m_fixed; }
  // REQUIRES: the lists live where the new state expects them.
  void SetFixed(unsigned char state) { m_fixed = state; }
  // Nodes allocated (state 0) or chunk values allocated (state 1).
  uint32_t GetChunkCapacity() const { return m_capacity; }
  // Nodes in use (state 0) or chunk values in use (state 1).
  // In state 1 both count the lists' elements, as a saved section does:
  // the unused values between the short lists' lines are not counted.
  uint32_t GetChunkOffs() const { return m_offset; }

 private:
  // The node array and the chunk are malloc'ed so that they can grow and
  // shrink with realloc, which moves large blocks without copying them.
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  using NodePtr = std::unique_ptr<sll, FreeDeleter>;
  using ChunkPtr = std::unique_ptr<uint32_t, FreeDeleter>;

  // The chunk as the shared-array forms of IndexList take it: never null,
  // also when no list has two elements and there is no chunk.
  const uint32_t* ChunkBase() const;
  void LoadFixedInMemory(std::istream* in, uint32_t listCount, uint32_t capacity);
  // State 1: lays the chunk out again as described at the top, in a new
  // chunk without spare room (the capacity becomes the values in use);
  // leaves it as it is when short lists hold too small a share of the
  // elements or the new chunk would not fit 32-bit positions.
  void PackShortLists();
  void LoadFixedOnDisk(std::istream* in, uint32_t listCount);
  void LoadBuilding(std::istream* in, uint32_t listCount, uint32_t capacity);

  std::vector<IndexList> m_lists;             // index = text ID
  NodePtr m_nodes;            // state 0
  ChunkPtr m_chunk;           // state 1; null when no list has two elements
  uint32_t m_emptyChunk = 0;  // stands for a missing chunk
  uint32_t m_offset = 0;
  uint32_t m_capacity = 0;
  unsigned char m_fixed = kBuilding;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_FIELD_STORE_H_
