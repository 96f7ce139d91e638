/*
 * Maps 32-bit keys to 32-bit values in one of two forms: an open-addressed slot array while
 * entries are added and deleted, or a pair of IndexLists, keys sorted and values at the same
 * positions, for storing. Add fills the slots and grows them through ResizeHashVTable; Save turns
 * them into lists with CreateIndLists, and Load reads such lists back, into memory or left in the
 * stream. An Add on lists in memory first rebuilds the slots with CreateHashList. Both forms share
 * the counters, so m_filled has to match whichever form is present.
 */
#include "pelk/sorv2/storage/hash_v_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "storage/next_prime.h"
#include "storage/storage_alloc.h"

namespace Pelk::Sorv2 {

static_assert(sizeof(HashVNode) == 8, "a slot is a key and a value");

namespace {

constexpr int32_t kVersion = 1;
// 71 is prime, so a table size that is not a multiple of it shares no factor with it, and a walk
// in steps of 71 visits each slot once before it returns to its start.
constexpr uint32_t kStride = 71;
constexpr uint32_t kMaxEntries = 0xFFFFFFFEu;
// Slots of a table that takes its first entry after being loaded empty:
// the module's default minimum table size.
constexpr uint32_t kFreshSize = 100;
// The stored key is the adjusted key plus 2, and 0xFFFFFFFD + 2 = 0xFFFFFFFF is the largest sum
// that still fits in 32 bits.
constexpr uint32_t kLargestAdjustedKey = 0xFFFFFFFDu;

}  // namespace

// Takes a key that has already been adjusted, as the keys list holds it, so it must not go through
// Adjust again on its way back into a slot.
HashVNode HashVNode::FromAdjusted(uint32_t adjustedKey, uint32_t offset) {
  if (adjustedKey > kLargestAdjustedKey) throw SorvException(SorvException::InconsistentState);
  HashVNode node;
  node.m_key = adjustedKey + 2;
  node.m_offset = offset;
  return node;
}

void HashVNode::Print() const {
  std::printf("   Node: key=%12u offset = %12u\n", m_key, m_offset);
  std::fflush(stdout);
}

HashVTable::HashVTable(uint32_t size)
    : m_fixed(false),
      m_maxSize(kMaxEntries),
      m_actSize(0),
      m_collisions(0),
      m_filled(0),
      m_step(kStride),
      m_listsOnDisk(false) {
  AllocateSlots(SuitableSize(GetNextPrime(size)));
}

HashVTable::HashVTable(std::istream* in, bool diskMode)
    : m_fixed(false),
      m_maxSize(0),
      m_actSize(0),
      m_collisions(0),
      m_filled(0),
      m_step(0),
      m_listsOnDisk(false) {
  Load(in, diskMode);
}

HashVTable::~HashVTable() { Clear(); }

uint32_t HashVTable::GetNextPrime(uint32_t x) { return NextPrimeAbove(x); }

// The result need not be prime, since CreateHashList passes a plain entry count. A count of 30
// stays 30, while 142 = 2 * 71 moves on to the next prime, 149.
uint32_t HashVTable::SuitableSize(uint32_t n) const {
  // A size that is a multiple of the stride would leave most slots out of
  // every probe sequence.
  while (n % kStride == 0) n = GetNextPrime(n);
  return n;
}

void HashVTable::AllocateSlots(uint32_t count) {
  // The size is zero while there is no array, so a failed allocation does not leave a size that
  // promises slots. Callers here arrive with m_slots null.
  m_actSize = 0;
  m_slots.reset(OrOutOfMemory([count] { return new HashVNode[count]; }));
  m_actSize = count;
}

// Returns false and keeps the stored value when the key is already there. With 101 slots, a stored
// key of 205 starts at 205 % 101 = 3 and goes on to 74, then (74 + 71) % 101 = 44. The sum is
// taken in 64 bits so that it cannot wrap in a very large table.
bool HashVTable::Place(const HashVNode& node) {
  const uint32_t s = node.GetKey();
  uint32_t i = s % m_actSize;
  // The walk goes on past deleted slots, so that a key stored behind one
  // is found and not stored twice; the entry takes the first free slot.
  int64_t freeSlot = -1;
  for (uint32_t probes = 0; probes < m_actSize; ++probes) {
    const uint32_t k = m_slots[i].GetKey();
    if (k == HashVNode::kEmpty) {
      if (freeSlot < 0) freeSlot = i;
      break;
    }
    if (k == HashVNode::kDeleted) {
      if (freeSlot < 0) freeSlot = i;
    } else if (k == s) {
      return false;
    } else if (freeSlot < 0) {
      // Counts just the occupied slots passed before the first free one, which are those that kept
      // the entry from an earlier place.
      ++m_collisions;
    }
    i = static_cast<uint32_t>((uint64_t{i} + m_step) % m_actSize);
  }
  // Only a table whose growth failed can run out of free slots.
  if (freeSlot < 0) RaiseOutOfMemory();
  m_slots[freeSlot] = node;
  ++m_filled;
  return true;
}

int32_t HashVTable::Insert(uint32_t key, uint32_t value) { return Insert(HashVNode(key, value)); }

// Gives the new entry count, 0 for a key already present, or -1 when the entry was stored but the
// table has reached its limit.
int32_t HashVTable::Insert(HashVNode node) {
  switch (Add(node)) {
    case AddOutcome::kPresent:
      return 0;
    case AddOutcome::kAddedAtLimit:
      return -1;
    case AddOutcome::kAdded:
      break;
  }
  return static_cast<int32_t>(m_filled);
}

HashVTable::AddOutcome HashVTable::Add(uint32_t key, uint32_t value) {
  return Add(HashVNode(key, value));
}

HashVTable::AddOutcome HashVTable::Add(HashVNode node) {
  if (!m_slots) {
    if (m_keys && m_values) {
      CreateHashList();
    } else if (!m_keys && !m_values) {
      // Loaded from a section without entries: start a fresh slot array.
      m_maxSize = kMaxEntries;
      m_step = kStride;
      m_filled = 0;
      m_collisions = 0;
      m_fixed = false;
      AllocateSlots(SuitableSize(GetNextPrime(kFreshSize)));
    }
    // Lists read from the stream cannot be turned back into slots.
    if (!m_slots) throw SorvException(SorvException::BadCall);
  }
  if (!Place(node)) return AddOutcome::kPresent;
  if (uint64_t{m_filled} + 2 >= m_maxSize) return AddOutcome::kAddedAtLimit;
  // Growth starts at two thirds full. A table of 101 slots has its bound at 67.3, so the 68th
  // entry triggers it; 68 * 2.25 = 153 then leads to 157 slots.
  if (m_filled >= m_actSize / 1.5) ResizeHashVTable();
  return AddOutcome::kAdded;
}

int32_t HashVTable::ResizeHashVTable() {
  if (!m_slots || m_filled == 0) return -1;
  // Computed as a double because 2.25 times the count can exceed 32 bits. The check against
  // m_maxSize comes before the cast, so the cast value fits.
  const double wanted = m_filled * 2.25;
  if (wanted >= static_cast<double>(m_maxSize)) RaiseOutOfMemory();
  const uint32_t n = SuitableSize(GetNextPrime(static_cast<uint32_t>(wanted)));
  if (n > m_maxSize) RaiseOutOfMemory();
  std::unique_ptr<HashVNode[]> grown(new (std::nothrow) HashVNode[n]);
  // The old slots are still in place here, so the table goes on working at its old size and a
  // later Add tries to grow again.
  if (!grown) return -3;
  std::unique_ptr<HashVNode[]> old = std::move(m_slots);
  const uint32_t oldSize = m_actSize;
  m_slots = std::move(grown);
  m_actSize = n;
  m_collisions = 0;
  m_filled = 0;
  for (uint32_t i = 0; i < oldSize; ++i) {
    // Deleted slots are not carried over, so growing also shortens the walks they were
    // lengthening. Place counts m_filled and m_collisions anew, which is why both were reset.
    if (old[i].IsOccupied()) Place(old[i]);
  }
  return static_cast<int32_t>(m_collisions);
}

std::optional<uint32_t> HashVTable::Find(uint32_t key) const {
  const uint32_t adjusted = HashVNode::Adjust(key);
  if (m_slots) {
    const uint32_t s = adjusted + 2;
    uint32_t i = s % m_actSize;
    for (uint32_t probes = 0; probes < m_actSize; ++probes) {
      const HashVNode& slot = m_slots[i];
      // An empty slot ends the search because Place would have used it for this key. A deleted
      // slot does not, since the key may lie behind it.
      if (slot.GetKey() == HashVNode::kEmpty) return std::nullopt;
      if (slot.GetKey() == s) return slot.GetOffset();
      i = static_cast<uint32_t>((uint64_t{i} + m_step) % m_actSize);
    }
    return std::nullopt;
  }
  if (!m_keys || !m_values || m_listsOnDisk) return std::nullopt;
  // The two lists run in parallel: with keys {4, 9} and values {8, 5}, key 9 is found at position
  // 1 and yields 5.
  const std::optional<uint32_t> p = m_keys->Find(adjusted);
  if (!p) return std::nullopt;
  return m_values->Element(*p);
}

// Answers from the lists alone, through the stream when they were left there. A table in slot form
// gets no answer from this overload.
std::optional<uint32_t> HashVTable::Find(std::istream* in, uint32_t key) const {
  if (m_slots) return std::nullopt;
  if (!m_listsOnDisk) return Find(key);
  if (!m_keys || !m_values) return std::nullopt;
  const std::optional<uint32_t> p = m_keys->Find(in, HashVNode::Adjust(key));
  if (!p) return std::nullopt;
  return m_values->Element(in, *p);
}

// Shifts the value up by one so that 0 can mean absent: a stored 6 comes back as 7.
uint32_t HashVTable::Search(uint32_t key) const {
  const std::optional<uint32_t> value = Find(key);
  return value ? *value + 1 : 0;
}

uint32_t HashVTable::Search(std::istream* in, uint32_t key) const {
  const std::optional<uint32_t> value = Find(in, key);
  return value ? *value + 1 : 0;
}

unsigned char HashVTable::Delete(uint32_t key, uint32_t value) {
  if (!m_slots) return 4;
  const uint32_t s = HashVNode::Adjust(key) + 2;
  uint32_t i = s % m_actSize;
  for (uint32_t probes = 0; probes < m_actSize; ++probes) {
    HashVNode& slot = m_slots[i];
    if (slot.GetKey() == HashVNode::kEmpty) return 3;
    if (slot.GetKey() == HashVNode::kDeleted && slot.GetOffset() == value) return 0;
    if (slot.GetKey() == s) {
      if (slot.GetOffset() != value) return 2;
      // The slot is marked rather than emptied, because an empty slot would cut off walks to keys
      // stored behind it.
      slot.MarkDeleted();
      --m_filled;
      return 0;
    }
    i = static_cast<uint32_t>((uint64_t{i} + m_step) % m_actSize);
  }
  return 3;
}

uint32_t HashVTable::CreateIndLists() {
  if (m_keys || m_values) {
    if (!m_slots) return 1;
    ReleaseIndLists();
  }
  if (m_filled == 0 || !m_slots) return 1;

  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  OrOutOfMemory([&] { pairs.reserve(m_filled); }, "[363]");
  for (uint32_t i = 0; i < m_actSize; ++i) {
    if (m_slots[i].IsOccupied()) pairs.emplace_back(m_slots[i].GetKey() - 2, m_slots[i].GetOffset());
  }
  ReleaseHashList();
  // Sorting the pairs by key lets the keys list be searched by halving while each value keeps the
  // position of its key.
  std::sort(pairs.begin(), pairs.end());

  const uint32_t n = static_cast<uint32_t>(pairs.size());
  std::vector<uint32_t> keys(n);
  std::vector<uint32_t> values(n);
  for (uint32_t i = 0; i < n; ++i) {
    keys[i] = pairs[i].first;
    values[i] = pairs[i].second;
  }
  pairs.clear();
  pairs.shrink_to_fit();
  m_keys = std::make_unique<IndexList>(keys.data(), n, 1);
  m_values = std::make_unique<IndexList>(values.data(), n, 1);
  m_keys->SetSorted(1);
  // The constructor sets the sorted flag when values happen to ascend. It is cleared here because
  // values are fetched by position, and their order means nothing.
  m_values->SetSorted(0);
  m_fixed = true;
  m_listsOnDisk = false;
  return 0;
}

void HashVTable::CreateHashList() {
  if (m_slots || !m_keys || !m_values || m_listsOnDisk) return;
  // Read before the lists go: the slots are built from them.
  const ListElements keys = m_keys->Elements();
  const ListElements values = m_values->Elements();
  if (keys.size() != values.size()) throw SorvException(SorvException::InconsistentState);
  const uint32_t keyCount = keys.size();
  AllocateSlots(SuitableSize(std::max(keyCount, 1u)));
  m_collisions = 0;
  m_filled = 0;
  m_fixed = false;
  // The keys list holds adjusted keys; they go back into slots as they are.
  for (uint32_t i = 0; i < keyCount; ++i) {
    // Starting with about as many slots as keys, the table grows as it fills: 30 keys get 30
    // slots, and the 20th entry moves them to 47.
    Add(HashVNode::FromAdjusted(keys.span()[i], values.span()[i]));
  }
  // Elements of a one-element list is a view into the list itself, so the lists have to outlive
  // the loop.
  ReleaseIndLists();
}

void HashVTable::ReleaseHashList() { m_slots.reset(); }

void HashVTable::ReleaseIndLists() {
  m_keys.reset();
  m_values.reset();
  m_listsOnDisk = false;
}

void HashVTable::Clear() {
  ReleaseHashList();
  ReleaseIndLists();
}

// Returns adjusted keys, in slot order or in the order of the keys list. The caller owns the array
// and hands it to ReleaseKeyList.
uint32_t* HashVTable::GetKeyList(uint32_t* count, std::istream* in) const {
  MallocPtr<uint32_t> out(CallocOr5<uint32_t>(m_filled));
  if (m_slots) {
    uint32_t j = 0;
    for (uint32_t i = 0; i < m_actSize && j < m_filled; ++i) {
      if (m_slots[i].IsOccupied()) out.get()[j++] = m_slots[i].GetKey() - 2;
    }
  } else if (m_keys) {
    if (m_listsOnDisk && in == nullptr) throw SorvException(SorvException::InconsistentState);
    const ListElements keys = m_listsOnDisk ? m_keys->Elements(in) : m_keys->Elements();
    if (keys.size() != m_filled) throw SorvException(SorvException::InconsistentState);
    if (!keys.empty()) std::memcpy(out.get(), keys.data(), keys.span().size_bytes());
  }
  *count = m_filled;
  return out.release();
}

void HashVTable::ReleaseKeyList(uint32_t* list, std::istream* /*in*/) const { std::free(list); }

void HashVTable::Save(std::ostream* out) {
  // Lists left in the module stream have no elements in memory to write.
  if (m_listsOnDisk) throw SorvException(SorvException::BadCall);
  StreamHelper::WriteLong(out, kVersion);
  if (m_slots) {
    // A building table goes out in the fixed form, which a table without
    // entries does not have.
    if (m_filled == 0) throw SorvException(SorvException::InconsistentState);
    // Saving changes the table: its slots are gone afterwards, and the next Add rebuilds them from
    // the lists.
    CreateIndLists();
  }
  StreamHelper::WriteBool(out, m_filled > 0);
  if (m_filled == 0) return;
  if (!m_keys || !m_values) throw SorvException(SorvException::InconsistentState);
  const std::array<uint32_t, 5> counters = {m_maxSize, m_actSize, m_collisions, m_filled, m_step};
  const uint8_t flagAndPadding[4] = {static_cast<uint8_t>(m_fixed ? 1 : 0), 0, 0, 0};
  StoreIO::WriteULongs(out, counters);
  StoreIO::WriteBytes(out, flagAndPadding, sizeof flagAndPadding);
  m_keys->Save(out);
  m_values->Save(out);
}

void HashVTable::Load(std::istream* in, bool diskMode) {
  // The version and the non-empty flag report the file error, the rest of
  // the section the store's.
  SectionReader head = SectionReader::File(in);
  head.Version(kVersion);
  const bool nonEmpty = head.Flag();
  Clear();
  if (!nonEmpty) {
    m_maxSize = m_actSize = m_collisions = m_filled = m_step = 0;
    m_fixed = false;
    return;
  }
  SectionReader section = SectionReader::Store(in);
  std::array<uint32_t, 5> counters;
  section.ULongs(counters);
  // Only a fixed table is written with entries.
  if (!section.Flag()) throw SorvException(SorvException::InconsistentState);
  uint8_t padding[3];
  section.Bytes(padding, sizeof padding);
  // The table writes no other stride; probing with another one could miss
  // slots once the table is rebuilt.
  if (counters[4] != kStride) throw SorvException(SorvException::InconsistentState);

  // The lists stay local until their sizes agree with the counters, so a throw frees them and no
  // mismatched pair is attached.
  std::unique_ptr<IndexList> keys;
  std::unique_ptr<IndexList> values;
  if (diskMode) {
    std::optional<IndexList> stored = IndexList::LoadOnDisk(in);
    if (!stored) throw SorvException(SorvException::DiskReadError);
    keys = std::make_unique<IndexList>(std::move(*stored));
    stored = IndexList::LoadOnDisk(in);
    if (!stored) throw SorvException(SorvException::DiskReadError);
    values = std::make_unique<IndexList>(std::move(*stored));
  } else {
    keys = std::make_unique<IndexList>(in, static_cast<unsigned char>(1));
    values = std::make_unique<IndexList>(in, static_cast<unsigned char>(1));
  }
  const uint32_t filled = counters[3];
  // This also catches a packed list that the packer could not load, which arrives here with size
  // 0.
  if (keys->GetSize() != filled || values->GetSize() != filled) {
    throw SorvException(SorvException::InconsistentState);
  }
  m_maxSize = counters[0];
  m_actSize = counters[1];
  m_collisions = counters[2];
  m_filled = filled;
  m_step = counters[4];
  m_fixed = true;
  m_keys = std::move(keys);
  m_values = std::move(values);
  m_listsOnDisk = diskMode;
}

}  // namespace Pelk::Sorv2
