#include "pelk/sorv2/storage/field_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "foundations/huge_pages.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "storage/storage_alloc.h"

namespace Pelk::Sorv2 {

namespace {

// Bytes that a stored list takes at the least: its header and one element.
constexpr uint64_t kMinListBytes = 8;
// Lists reserved ahead of the data actually read while loading.
constexpr uint32_t kListBatch = 1 << 16;
// The node array doubles up to this many nodes; node indexes are 32-bit and
// 0xFFFFFFFF is the end-of-chain link.
constexpr uint32_t kMaxNodes = 0x80000000u;
// Chunk values per cache line: a fixed list of at most this many elements
// lies within one line.
constexpr uint32_t kLineValues = 16;
constexpr size_t kLineBytes = kLineValues * sizeof(uint32_t);
// The chunk is laid out again only when its short lists hold at least this
// share of its elements (1 / kShortShare): the copy pays for a store of
// many short lists, as a module that is one of several holds, and changes
// little where the long lists hold nearly everything.
constexpr uint64_t kShortShare = 32;

}  // namespace

FieldStore::FieldStore() = default;

FieldStore::FieldStore(uint32_t /*sizeHint*/) {
  m_nodes.reset(CallocOr5<sll>(kInitialNodes));
  m_capacity = kInitialNodes;
}

FieldStore::FieldStore(std::istream* in, bool diskMode) { Load(in, diskMode); }

FieldStore::~FieldStore() = default;

const uint32_t* FieldStore::ChunkBase() const {
  return m_chunk ? m_chunk.get() : &m_emptyChunk;
}

uint32_t FieldStore::CreateNewList(RWIndex_t rw) {
  if (m_fixed == kBuilding) m_lists.emplace_back(1u, rw);
  return GetSize();
}

uint32_t FieldStore::InsertInList(uint32_t textID, RWIndex_t rw, unsigned char* err) {
  if (!CanAppend()) {
    *err = 1;
    return 0;
  }
  return Append(textID, rw);
}

uint32_t FieldStore::Append(uint32_t textID, RWIndex_t rw) {
  if (!CanAppend()) throw SorvException(SorvException::BadCall);
  // One append takes two nodes when a list grows from its slot to a chain.
  if (m_offset >= m_capacity - 1) {
    if (m_capacity >= kMaxNodes) RaiseOutOfMemory("[362]");
    const uint32_t grown = m_capacity * 2;
    sll* nodes = static_cast<sll*>(std::realloc(m_nodes.get(), sizeof(sll) * uint64_t{grown}));
    if (nodes == nullptr) RaiseOutOfMemory("[362]");
    m_nodes.release();
    m_nodes.reset(nodes);
    m_capacity = grown;
  }
  return m_lists[textID].push_back(rw, m_nodes.get(), &m_offset);
}

ListElements FieldStore::Occurrences(uint32_t textID) const {
  const IndexList& list = m_lists[textID];
  switch (m_fixed) {
    case kBuilding:
      return list.Elements(m_nodes.get());
    case kFixed:
      // The search reads every matched string's list here: the chunk's
      // lists go out as views without further checks.
      if (!list.GetCompressed()) return ListElements::View(list.ViewInSharedArray(ChunkBase()));
      return list.Elements();
    default:
      throw SorvException(SorvException::BadCall);
  }
}

ListElements FieldStore::Occurrences(std::istream* in, uint32_t textID) const {
  if (m_fixed != kDisk) throw SorvException(SorvException::BadCall);
  return m_lists[textID].Elements(in);
}

RWIndex_t* FieldStore::GetList(uint32_t textID, uint32_t* count, unsigned char* err) const {
  const IndexList& list = m_lists[textID];
  switch (m_fixed) {
    case kBuilding:
      return list.GetList(m_nodes.get(), count, err);
    case kFixed:
      return list.GetCompressed() ? list.GetList(count, err)
                                  : list.GetList(ChunkBase(), count, err);
    default:
      *err = 1;
      return nullptr;
  }
}

RWIndex_t* FieldStore::GetList(std::istream* in, uint32_t textID, uint32_t* count,
                               unsigned char* err) const {
  if (m_fixed != kDisk) {
    *err = 1;
    return nullptr;
  }
  return m_lists[textID].GetList(in, count, err);
}

void FieldStore::ReleaseList(RWIndex_t* list, uint32_t textID) const {
  m_lists[textID].ReleaseList(list);
}

std::span<const RWIndex_t> FieldStore::GetFixedList(uint32_t textID) const {
  if (m_fixed != kFixed) return {};
  return m_lists[textID].ViewInSharedArray(ChunkBase());
}

bool FieldStore::Fixate() {
  try {
    MakeFixed();
  } catch (const SorvException& e) {
    if (e.GetErrorId() != SorvException::InconsistentState) throw;
    return true;
  }
  return false;
}

void FieldStore::MakeFixed() {
  if (m_fixed != kBuilding) return;
  if (!m_nodes || m_chunk) throw SorvException(SorvException::BadCall);
  if (m_offset == 0) {
    // Every list keeps its one element in its slot: no chunk is needed.
    m_capacity = 0;
    m_fixed = kFixed;
    m_nodes.reset();
    return;
  }

  ChunkPtr chunk(CallocOr5<uint32_t>(m_offset));
  AdviseHugePages(chunk.get(), sizeof(uint32_t) * size_t{m_offset});
  const uint32_t capacity = m_offset;
  std::vector<IndexList> fixed;
  fixed.reserve(m_lists.size());
  uint32_t next = 0;
  for (const IndexList& list : m_lists) {
    // Every list of a building store lies in the node array, and the lists
    // of two or more take the nodes in use; anything else is a damaged store.
    const uint32_t count = list.GetSize();
    if (count == 0 || (count >= 2 && (!list.GetExtMem() || list.GetCompressed())) ||
        (count >= 2 && next + uint64_t{count} > capacity)) {
      throw SorvException(SorvException::InconsistentState);
    }
    // A one-element list hands out its slot; longer ones a copy to sort.
    uint32_t* values = list.Elements(m_nodes.get()).release();
    MallocPtr<uint32_t> copy(count >= 2 ? values : nullptr);
    if (count >= 2 && !std::is_sorted(values, values + count)) std::sort(values, values + count);
    fixed.emplace_back(values, count, 0, chunk.get(), &next);
  }

  MoveToHugePages(fixed);
  m_lists.swap(fixed);
  m_chunk = std::move(chunk);
  m_capacity = capacity;
  m_offset = next;
  if (m_offset < m_capacity) ReduceChunk();
  m_nodes.reset();
  m_fixed = kFixed;
  PackShortLists();
}

void FieldStore::PackShortLists() {
  if (!m_chunk) return;
  // A short list goes into the smallest run of free values at the end of a
  // line that holds it, else at the start of a new line; runs[w] holds the
  // runs of w values.
  auto inChunk = [](const IndexList& list) {
    return list.GetSize() >= 2 && list.GetExtMem() && !list.GetCompressed();
  };
  std::array<std::vector<uint32_t>, kLineValues> runs;
  std::vector<uint32_t> at(m_lists.size());
  uint64_t lines = 0;
  uint64_t shortValues = 0;
  for (size_t t = 0; t < m_lists.size(); ++t) {
    const IndexList& list = m_lists[t];
    const uint32_t n = list.GetSize();
    if (!inChunk(list) || n > kLineValues) continue;
    shortValues += n;
    uint32_t w = n;
    while (w < kLineValues && runs[w].empty()) ++w;
    if (w < kLineValues) {
      at[t] = runs[w].back();
      runs[w].pop_back();
    } else {
      at[t] = static_cast<uint32_t>(lines * kLineValues);
      ++lines;
    }
    if (w > n) runs[w - n].push_back(at[t] + n);
  }
  if (shortValues * kShortShare < m_offset) return;
  uint64_t values = lines * kLineValues;
  for (size_t t = 0; t < m_lists.size(); ++t) {
    const IndexList& list = m_lists[t];
    if (!inChunk(list) || list.GetSize() <= kLineValues) continue;
    at[t] = static_cast<uint32_t>(values);
    values += list.GetSize();
  }
  if (values > UINT32_MAX) return;

  const size_t bytes = (values * sizeof(uint32_t) + kLineBytes - 1) / kLineBytes * kLineBytes;
  ChunkPtr packed(static_cast<uint32_t*>(std::aligned_alloc(kLineBytes, bytes)));
  if (!packed) RaiseOutOfMemory();
  AdviseHugePages(packed.get(), bytes);
  std::memset(packed.get(), 0, bytes);
  for (size_t t = 0; t < m_lists.size(); ++t) {
    IndexList& list = m_lists[t];
    if (!inChunk(list)) continue;
    const std::span<const uint32_t> elements = list.ViewInSharedArray(m_chunk.get());
    std::copy(elements.begin(), elements.end(), packed.get() + at[t]);
    list.SetFirstElement(at[t]);
  }
  m_chunk = std::move(packed);
  // The new chunk has no room beyond its lines and lists (ReduceChunk must
  // not cut it to the elements' count).
  m_capacity = m_offset;
}

bool FieldStore::ReduceChunk() {
  if (m_fixed == kBuilding || !m_chunk || m_offset == 0) return true;
  if (m_capacity <= m_offset) return false;
  uint32_t* chunk =
      static_cast<uint32_t*>(std::realloc(m_chunk.get(), sizeof(uint32_t) * uint64_t{m_offset}));
  if (chunk == nullptr) RaiseOutOfMemory();
  m_chunk.release();
  m_chunk.reset(chunk);
  m_capacity = m_offset;
  return false;
}

void FieldStore::Save(std::ostream* out) {
  // A disk-state store holds no elements to write; check before writing so
  // that the stream gets nothing rather than half a section.
  if (m_fixed == kDisk && !m_lists.empty()) throw SorvException(SorvException::InconsistentState);
  StoreIO::WriteULong(out, GetSize());
  if (m_lists.empty()) return;
  StoreIO::WriteByte(out, m_fixed);
  StoreIO::WriteULong(out, m_capacity);
  for (IndexList& list : m_lists) {
    if (m_fixed == kBuilding) {
      list.Write(out, m_nodes.get());
    } else if (list.GetCompressed()) {
      list.Write(out);
    } else {
      list.Write(out, ChunkBase());
    }
  }
}

void FieldStore::Load(std::istream* in, bool diskMode) {
  SectionReader section = SectionReader::Store(in);
  const uint32_t listCount = section.ULong();
  if (listCount == 0) return;
  const uint8_t state = section.Byte();
  const uint32_t capacity = section.ULong();
  if (state > kDisk) throw SorvException(SorvException::InconsistentState);
  section.Require(kMinListBytes * listCount);

  if (state == kBuilding) {
    if (diskMode) {
      throw SorvException(SorvException::BadCall, "we should not be in diskmode here");
    }
    LoadBuilding(in, listCount, capacity);
  } else if (diskMode) {
    LoadFixedOnDisk(in, listCount);
  } else {
    LoadFixedInMemory(in, listCount, capacity);
  }
}

void FieldStore::LoadFixedInMemory(std::istream* in, uint32_t listCount, uint32_t capacity) {
  SectionReader::Store(in).Require(uint64_t{capacity} * sizeof(uint32_t));
  ChunkPtr chunk;
  if (capacity > 0) {
    chunk.reset(CallocOr5<uint32_t>(capacity));
    AdviseHugePages(chunk.get(), sizeof(uint32_t) * size_t{capacity});
  }
  uint32_t* base = chunk ? chunk.get() : &m_emptyChunk;
  std::vector<IndexList> lists;
  lists.reserve(std::min(listCount, kListBatch));
  uint32_t next = 0;
  for (uint32_t i = 0; i < listCount; ++i) lists.emplace_back(in, false, base, &next, capacity);
  MoveToHugePages(lists);

  m_lists.swap(lists);
  m_chunk = std::move(chunk);
  m_nodes.reset();
  m_capacity = capacity;
  m_offset = next;
  m_fixed = kFixed;
  PackShortLists();
}

void FieldStore::LoadFixedOnDisk(std::istream* in, uint32_t listCount) {
  std::vector<IndexList> lists;
  lists.reserve(std::min(listCount, kListBatch));
  for (uint32_t i = 0; i < listCount; ++i) {
    std::optional<IndexList> list = IndexList::LoadOnDisk(in);
    if (!list || list->GetSize() == 0) throw SorvException(SorvException::DiskReadError);
    lists.push_back(std::move(*list));
  }

  m_lists.swap(lists);
  m_chunk.reset();
  m_nodes.reset();
  m_capacity = 0;
  m_offset = 0;
  m_fixed = kDisk;
}

void FieldStore::LoadBuilding(std::istream* in, uint32_t listCount, uint32_t capacity) {
  // A building store keeps spare nodes for further appends, so its stored
  // capacity may exceed what the section holds; allocate no more nodes than
  // the stream can fill (appends grow the array again).
  const uint64_t fillable = StreamHelper::BytesLeft(in) / sizeof(uint32_t);
  const uint32_t nodeCount = static_cast<uint32_t>(
      std::max<uint64_t>(kInitialNodes, std::min<uint64_t>(capacity, fillable)));
  NodePtr nodes(CallocOr5<sll>(nodeCount));
  std::vector<IndexList> lists;
  lists.reserve(std::min(listCount, kListBatch));
  uint32_t next = 0;
  for (uint32_t i = 0; i < listCount; ++i) {
    lists.emplace_back(in, nodes.get(), &next, nodeCount);
    if (lists.back().GetSize() == 0) throw SorvException(SorvException::InconsistentState);
  }

  m_lists.swap(lists);
  m_nodes = std::move(nodes);
  m_chunk.reset();
  m_capacity = nodeCount;
  m_offset = next;
  m_fixed = kBuilding;
}

}  // namespace Pelk::Sorv2
