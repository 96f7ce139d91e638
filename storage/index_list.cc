/*
 * Stores a list of 32-bit numbers behind a header word, which holds the size and flag bits, and
 * one 8-byte slot. The flags and size decide what the slot means: a single element, an own heap
 * array, a packer object, or a place elsewhere, which is an offset into a shared array, the last
 * node of a chain, or a stream position. Methods therefore test the header before touching the
 * slot, and lists kept elsewhere need the same base or stream passed on each access. Compress and
 * Decompress move a list between the own array and the packer, while Find and Search halve sorted
 * lists and scan the others.
 */
#include "pelk/sorv2/storage/index_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "storage/storage_alloc.h"

namespace Pelk::Sorv2 {

static_assert(sizeof(IndexList) == 16, "an index list is a header word and an 8-byte slot");
static_assert(sizeof(sll) == 8, "a node is an element and a link");

namespace {


// Own arrays have room for at least this many elements, so that push_back
// can fill sizes 2 .. 7 without reallocating.
constexpr uint32_t kFirstCapacity = 8;

// Keeps the rule push_back depends on: an own array of fewer than 8 elements has room for 8.
// Arrays made any other way have to meet it too, as Decompress does by copying.
uint32_t* NewOwnArray(uint32_t size) {
  return CallocOr5<uint32_t>(std::max(size, kFirstCapacity));
}

// Where a halving search puts a key. The values are the error byte of the
// search calls.
enum class KeyPlace : unsigned char {
  kFound = 0,
  kBelowFirst = 3,
  kAboveLast = 4,
  kBetween = 5,  // inside the list's range but absent
  kEmpty = 10,
};

// pos has meaning by itself just for kFound and kBetween; the places outside the list report 0.
struct KeyPosition {
  uint32_t pos;
  KeyPlace place;
};

// Last position p with a[p] <= key, 0 when the key is outside the list.
template <class Get>
KeyPosition BinsearchUpper(uint32_t n, uint32_t key, Get get) {
  // Both ends are compared before halving, so a key outside the range costs at most two reads,
  // which matters when get seeks in a stream.
  if (n == 0) return {0, KeyPlace::kEmpty};
  const uint32_t lo_value = get(0);
  if (key < lo_value) return {0, KeyPlace::kBelowFirst};
  if (key == lo_value) return {0, KeyPlace::kFound};
  const uint32_t hi_value = get(n - 1);
  if (key > hi_value) return {0, KeyPlace::kAboveLast};
  if (key == hi_value) return {n - 1, KeyPlace::kFound};
  // a[lo] < key < a[hi]
  uint32_t lo = 0;
  uint32_t hi = n - 1;
  // lo moves to elements not above the key and hi to elements above it, until they are neighbours.
  // In {1, 4, 4, 9}, key 4 moves lo to 1 and then 2, and the answer is 2; key 5 also ends at 2,
  // but as kBetween.
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (get(mid) <= key) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return {lo, get(lo) == key ? KeyPlace::kFound : KeyPlace::kBetween};
}

// First position p with a[p] >= key; places as BinsearchUpper.
template <class Get>
KeyPosition BinsearchLower(uint32_t n, uint32_t key, Get get) {
  if (n == 0) return {0, KeyPlace::kEmpty};
  if (key < get(0)) return {0, KeyPlace::kBelowFirst};
  if (key > get(n - 1)) return {0, KeyPlace::kAboveLast};
  uint32_t lo = 0;
  uint32_t hi = n - 1;  // a[hi] >= key
  // hi stays on an element not below the key, and lo passes the smaller ones. In {1, 4, 4, 9}, key
  // 4 gives 1, the first of the two, and key 5 gives 3, the place where it would be inserted.
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (get(mid) >= key) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return {lo, get(lo) == key ? KeyPlace::kFound : KeyPlace::kBetween};
}

// The halving search's answer for a packed sorted list of n >= 2 elements,
// found block-wise by the packer (through `in` when not null). None when
// the packer cannot answer that way.
std::optional<KeyPosition> PackedUpper(const BitPipes& pipes, uint32_t n, std::istream* in,
                                       uint32_t key) {
  if (key == pipes.GetFirst()) return KeyPosition{0, KeyPlace::kFound};
  const std::optional<BitPipes::Entry> last =
      in ? pipes.FindLastAtMost(in, key) : pipes.FindLastAtMost(key);
  // The callers fall back to the halving search on none, so this is not the same as an absent key.
  if (!last) return std::nullopt;
  // The same answers as the halving search: a key beyond the last element
  // is placed above it at position 0.
  if (last->pos == n - 1 && last->value != key) return KeyPosition{0, KeyPlace::kAboveLast};
  return KeyPosition{last->pos, last->value == key ? KeyPlace::kFound : KeyPlace::kBetween};
}

std::optional<uint32_t> FoundAt(const KeyPosition& at) {
  if (at.place != KeyPlace::kFound) return std::nullopt;
  return at.pos;
}

std::optional<uint32_t> FirstMatch(const ListElements& all, uint32_t key) {
  const auto it = std::find(all.begin(), all.end(), key);
  if (it == all.end()) return std::nullopt;
  return static_cast<uint32_t>(it - all.begin());
}

[[noreturn]] void ThrowIndexOutOfRange(const char* tag, unsigned char* err) {
  *err = 1;
  throw BaseException(eErrIndexOutOfRange, tag);
}

}  // namespace

IndexList::IndexList() : m_msize(0) { m_ptr.raw = 0; }

// The count goes into the header as it is, so it has to fit in the size bits or it would set
// flags. The argument first is used for a count of 1; a longer list gets an array for the caller
// to fill.
IndexList::IndexList(uint32_t count, uint32_t first) : m_msize(count) {
  m_ptr.raw = 0;
  if (count == 1) {
    m_ptr.value = first;
  } else if (count >= 2) {
    m_ptr.list = NewOwnArray(count);
  }
}

IndexList::IndexList(const uint32_t* src, uint32_t count, unsigned char mode)
    : m_msize(0) {
  m_ptr.raw = 0;
  uint32_t sorted = 0;
  if (StartFromArray(src, count, &sorted)) return;
  // The slot gets the array before the header gets its size, and Compress comes last because it
  // reads both.
  m_ptr.list = NewOwnArray(count);
  std::memcpy(m_ptr.list, src, size_t{count} * sizeof(uint32_t));
  m_msize = count | sorted;
  Compress(mode);
}

// Places the elements in the shared array at *next and keeps their offset, not a pointer. The
// caller sees to it that base has room for count more elements. A single element stays in the slot
// and does not move *next; without a base the list gets its own array.
IndexList::IndexList(const uint32_t* src, uint32_t count, unsigned char mode, uint32_t* base,
                     uint32_t* next)
    : IndexList() {
  if (base == nullptr) {
    *this = IndexList(src, count, mode);
    return;
  }
  uint32_t sorted = 0;
  if (StartFromArray(src, count, &sorted)) return;
  std::memcpy(base + *next, src, size_t{count} * sizeof(uint32_t));
  m_ptr.value = *next;
  *next += count;
  m_msize = count | sorted | kExtMemBit;
}

IndexList::IndexList(const uint32_t* src, uint32_t count, unsigned char mode, sll* base,
                     uint32_t* next)
    : IndexList() {
  if (base == nullptr) {
    *this = IndexList(src, count, mode);
    return;
  }
  uint32_t sorted = 0;
  if (StartFromArray(src, count, &sorted)) return;
  // The slot holds the index of the last node, from which the links lead back to the first.
  m_ptr.value = ChainNodes(src, count, base, next);
  m_msize = count | sorted | kExtMemBit;
}

// Handles what the array constructors have in common. True means the one element is already in the
// slot and the list is finished; false leaves the storage to the caller, with the sorted flag
// worked out.
bool IndexList::StartFromArray(const uint32_t* src, uint32_t count, uint32_t* sorted) {
  if (count == 0 || src == nullptr) throw SorvException(SorvException::BadCall);
  *sorted = CheckIfSorted(src, count) ? kSortedBit : 0;
  if (count > 1) return false;
  m_ptr.value = src[0];
  m_msize = 1 | *sorted;
  return true;
}

// Links each node to the one before it and returns the last. With *next at 10, {7, 8, 9} becomes
// node 10 with 7 and no link, 11 with 8 linking to 10, and 12 with 9 linking to 11; 12 is returned
// and *next becomes 13. Backward links let push_back append without changing an older node.
uint32_t IndexList::ChainNodes(const uint32_t* src, uint32_t count, sll* base, uint32_t* next) {
  const uint32_t first = *next;
  base[first] = sll{src[0], kNoLink};
  for (uint32_t i = 1; i < count; ++i) base[first + i] = sll{src[i], first + i - 1};
  *next += count;
  return first + count - 1;
}

bool IndexList::LoadPacked(std::istream* in, bool diskMode, uint32_t size) {
  // The packer never takes fewer than 17 elements; a packed header of size
  // 0 or 1 would also be read back through the slot as an element.
  if (size < 2) throw SorvException(SorvException::InconsistentState);
  std::unique_ptr<BitPipes> pipes = BitPipes::Load(in, diskMode);
  if (!pipes) return false;
  if (pipes->GetSize() != size) throw SorvException(SorvException::InconsistentState);
  // The slot now owns the packer object, and the caller has to set a header with kCompressedBit at
  // once, since FreeStorage deletes the object by that bit.
  m_ptr.pipes = pipes.release();
  return true;
}

// Reads a list fully into memory, either as a packer object or as an own array. If the packer
// gives no object, the list stays empty, and callers can tell by its size.
IndexList::IndexList(std::istream* in, unsigned char mode) : IndexList() {
  SectionReader section = SectionReader::Store(in);
  const uint32_t header = section.ULong();
  if (header == 0) return;
  const uint32_t size = header & kSizeMask;
  if (size == 0) throw SorvException(SorvException::InconsistentState);
  if ((header & kCompressedBit) && !(header & kExtMemBit)) {
    if (LoadPacked(in, false, size)) m_msize = (header | kFixedBit) & ~kExtMemBit;
    return;
  }
  if (size == 1) {
    m_ptr.value = section.ULong();
    m_msize = header & ~(kExtMemBit | kCompressedBit);
    return;
  }
  // The size comes from the stream, so it is put to the section before memory is taken for it.
  section.Require(uint64_t{size} * sizeof(uint32_t));
  MallocPtr<uint32_t> array(NewOwnArray(size));
  section.ULongs(std::span<uint32_t>(array.get(), size));
  m_ptr.list = array.release();
  if (header & kExtMemBit) {
    // Written from a shared array or a node array: make it a final list.
    m_msize = header & ~(kExtMemBit | kCompressedBit);
    Sort();
    Compress(mode);
  } else {
    // The sorted flag is worked out again from the elements, since the halving search gives wrong
    // answers on a list that is flagged but unsorted.
    m_msize = (header & ~kSortedBit) | (CheckIfSorted(m_ptr.list, size) ? kSortedBit : 0);
  }
}

IndexList::IndexList(std::istream* in, unsigned char* err) : IndexList() {
  *err = ReadOnDisk(in) ? 0 : 1;
}

std::optional<IndexList> IndexList::LoadOnDisk(std::istream* in) {
  IndexList list;
  if (!list.ReadOnDisk(in)) return std::nullopt;
  return list;
}

// Leaves unpacked elements in the stream and notes where they start, then skips them so that the
// stream stands at whatever follows. False means a header of 0, an empty list.
bool IndexList::ReadOnDisk(std::istream* in) {
  // The header and a single element report the file error; the skipped
  // elements the store's.
  SectionReader head = SectionReader::File(in);
  const uint32_t header = head.ULong();
  if (header == 0) return false;
  const uint32_t size = header & kSizeMask;
  if (size == 0) throw SorvException(SorvException::InconsistentState);
  if (header & kCompressedBit) {
    if (LoadPacked(in, true, size)) m_msize = header & ~kExtMemBit;
    return true;
  }
  if (size == 1) {
    m_ptr.value = head.ULong();
    m_msize = header;
    return true;
  }
  SectionReader elements = SectionReader::Store(in);
  m_ptr.value = elements.Tell32();
  elements.Skip(uint64_t{size} * sizeof(uint32_t));
  // The external bit tells the other methods that the slot is a stream position and not a pointer
  // to be freed.
  m_msize = header | kExtMemBit;
  return true;
}

// Loads into the shared array, except for packed lists and single elements, which do not use base.
// Unlike the other loaders it does not accept a header of 0.
IndexList::IndexList(std::istream* in, bool diskMode, uint32_t* base, uint32_t* next,
                     uint32_t capacity)
    : IndexList() {
  SectionReader section = SectionReader::Store(in);
  const uint32_t header = section.ULong();
  const uint32_t size = header & kSizeMask;
  if (size == 0) throw SorvException(SorvException::InconsistentState);
  if (header & kCompressedBit) {
    if (LoadPacked(in, diskMode, size)) m_msize = (header | kFixedBit) & ~kExtMemBit;
    return;
  }
  const uint32_t flags = (header & kSortedBit) | kFixedBit | kExtMemBit;
  if (size == 1) {
    m_ptr.value = section.ULong();
    m_msize = 1 | flags;
    return;
  }
  if (base == nullptr) throw SorvException(SorvException::BadCall);
  // Added in 64 bits so that a large size cannot wrap past the capacity check. *next moves after
  // the read, so a read that throws leaves it where it was.
  if (uint64_t{*next} + size > capacity) throw SorvException(SorvException::InconsistentState);
  section.ULongs(std::span<uint32_t>(base + *next, size));
  m_ptr.value = *next;
  *next += size;
  m_msize = size | flags;
}

IndexList::IndexList(std::istream* in, sll* base, uint32_t* next, uint32_t capacity)
    : IndexList() {
  SectionReader section = SectionReader::Store(in);
  const uint32_t header = section.ULong();
  if (header == 0) return;
  const uint32_t size = header & kSizeMask;
  if (size == 0) throw SorvException(SorvException::InconsistentState);
  // Accepts just the header form that Write produces for a node chain, the size and the external
  // bit.
  if ((header & ~kSizeMask) != kExtMemBit) throw SorvException(SorvException::BadCall);
  if (size == 1) {
    m_ptr.value = section.ULong();
    m_msize = header;
    return;
  }
  if (base == nullptr) throw SorvException(SorvException::BadCall);
  if (uint64_t{*next} + size > capacity) throw SorvException(SorvException::InconsistentState);
  section.Require(uint64_t{size} * sizeof(uint32_t));
  MallocPtr<uint32_t> elements(CallocOr5<uint32_t>(size));
  section.ULongs(std::span<uint32_t>(elements.get(), size));
  m_ptr.value = ChainNodes(elements.get(), size, base, next);
  m_msize = header;
}

// The source is emptied so that one list alone frees the array or packer object.
IndexList::IndexList(IndexList&& other) noexcept : m_msize(other.m_msize), m_ptr(other.m_ptr) {
  other.m_msize = 0;
  other.m_ptr.raw = 0;
}

IndexList& IndexList::operator=(IndexList&& other) noexcept {
  if (this != &other) {
    FreeStorage();
    m_msize = other.m_msize;
    m_ptr = other.m_ptr;
    other.m_msize = 0;
    other.m_ptr.raw = 0;
  }
  return *this;
}

IndexList::~IndexList() { FreeStorage(); }

// Lists kept elsewhere own nothing, so for them this just clears the header and slot; the shared
// array or nodes belong to the caller.
void IndexList::FreeStorage() {
  if (m_msize & kCompressedBit) {
    delete m_ptr.pipes;
  } else if (OwnsArray()) {
    std::free(m_ptr.list);
  }
  m_msize = 0;
  m_ptr.raw = 0;
}

// The fields are added, not masked, so each flag has to be 0 or 1 and the size must fit its bits,
// or a carry would change a neighbouring flag. The storage is not touched: a header that does not
// match the slot would make FreeStorage release the wrong thing.
void IndexList::SetMSize(uint32_t size, uint32_t sorted, uint32_t compressed, uint32_t fixed,
                         unsigned char extMem) {
  m_msize = size + uint32_t{extMem} * kExtMemBit + fixed * kFixedBit +
            compressed * kCompressedBit + sorted * kSortedBit;
}

// For one element the pointer leads into this object, so it ends with the list or with a move.
// Packed and external lists give null although *count is set.
uint32_t* IndexList::GetListPtr(uint32_t* count) {
  *count = GetSize();
  if (GetSize() == 0) return nullptr;
  if (GetSize() == 1) return &m_ptr.value;
  if (m_msize & (kCompressedBit | kExtMemBit)) return nullptr;
  return m_ptr.list;
}

void IndexList::SetListElement(uint32_t index, uint32_t value) {
  if (index >= GetSize()) throw SorvException(SorvException::InconsistentState);
  if (GetSize() == 1) {
    m_ptr.value = value;
  } else if (OwnsArray()) {
    // The sorted flag is left as it was, so a caller that breaks the order has to clear it or call
    // Sort before searching.
    m_ptr.list[index] = value;
  } else {
    throw SorvException(SorvException::BadCall);
  }
}

uint32_t IndexList::CheckIfSorted(const uint32_t* a, uint32_t n) {
  // Equal neighbours count as sorted, and so do lists of one element or none.
  for (uint32_t i = 1; i < n; ++i) {
    if (a[i] < a[i - 1]) return 0;
  }
  return 1;
}

// --- push_back -------------------------------------------------------------

uint32_t IndexList::push_back(uint32_t v) {
  // Returns the new size, or 0 when the list is packed or external and cannot grow here. An
  // unchanged size means that memory ran out.
  if (m_msize & (kCompressedBit | kExtMemBit)) return 0;
  const uint32_t n = GetSize();
  if (n == 0) {
    m_ptr.value = v;
    SetSize(1);
    return 1;
  }
  if (n == 1) {
    uint32_t* array = NewOwnArray(2);
    // The element has to be copied out before the array pointer is stored, because both share the
    // slot.
    array[0] = m_ptr.value;
    array[1] = v;
    m_ptr.list = array;
    SetSize(2);
    return 2;
  }
  // Below 8 elements the room is already there. From 8 on the array is exactly full and grows by
  // one; if realloc fails the old block stays valid, so the list is unchanged.
  if (n >= kFirstCapacity) {
    void* grown = std::realloc(m_ptr.list, (size_t{n} + 1) * sizeof(uint32_t));
    if (grown == nullptr) return n;
    m_ptr.list = static_cast<uint32_t*>(grown);
  }
  m_ptr.list[n] = v;
  SetSize(n + 1);
  return n + 1;
}

// Shared start of both external push_back forms; results other than kPushContinue are handed
// straight to their caller. An own array of two or more elements is refused, since its slot holds
// a pointer and not an index.
uint32_t IndexList::BeginExternalPush(uint32_t v, bool haveBase) {
  if (!haveBase || (m_msize & kCompressedBit)) return kPushRefused;
  const uint32_t n = GetSize();
  if (n >= 2 && !(m_msize & kExtMemBit)) return kPushRefused;
  if (n == 0) {
    m_ptr.value = v;
    m_msize |= kExtMemBit;
    SetSize(1);
    return kPushDone;
  }
  return kPushContinue;
}

uint32_t IndexList::push_back(uint32_t v, uint32_t* base, uint32_t* next) {
  const uint32_t begun = BeginExternalPush(v, base != nullptr);
  if (begun != kPushContinue) return begun;
  const uint32_t n = GetSize();
  if (n == 1) {
    base[*next] = m_ptr.value;
    base[*next + 1] = v;
    m_ptr.value = *next;
    *next += 2;
    m_msize |= kExtMemBit;
    SetSize(2);
    return 2;
  }
  // Elements are addressed as one run from the offset in the slot, so *next must still stand right
  // behind this list. If another list has used the array in between, the run is broken; the node
  // form has no such limit.
  base[*next] = v;
  *next += 1;
  SetSize(n + 1);
  return n + 1;
}

uint32_t IndexList::push_back(uint32_t v, sll* base, uint32_t* next) {
  const uint32_t begun = BeginExternalPush(v, base != nullptr);
  if (begun != kPushContinue) return begun;
  const uint32_t n = GetSize();
  if (n == 1) {
    // The slot element becomes the first node before the new one links to it. With 7 in the slot
    // and *next at 4, pushing 9 writes 7 to node 4 and 9 to node 5 linking to 4, and the slot then
    // holds 5.
    base[*next] = sll{m_ptr.value, kNoLink};
    m_ptr.value = *next;
    *next += 1;
    m_msize |= kExtMemBit;
  }
  base[*next] = sll{v, m_ptr.value};
  m_ptr.value = *next;
  *next += 1;
  SetSize(n + 1);
  return n + 1;
}

// --- Elements and GetList ----------------------------------------------------

ListElements IndexList::InSlot() const {
  // The view points into this object, so it must not outlive the list or a move of it.
  return GetSize() == 0 ? ListElements() : ListElements::View({&m_ptr.value, 1});
}

ListElements IndexList::Elements() const {
  const uint32_t n = GetSize();
  if (n < 2) return InSlot();
  if (Packed()) return m_ptr.pipes->Values();
  if (Elsewhere()) throw SorvException(SorvException::BadCall);
  // The caller gets a copy, so later changes to the list do not reach it.
  uint32_t* copy = CallocOr5<uint32_t>(n);
  std::memcpy(copy, m_ptr.list, size_t{n} * sizeof(uint32_t));
  return ListElements::Adopt(copy, n);
}

ListElements IndexList::Elements(const uint32_t* base) const {
  if (GetSize() < 2) return InSlot();
  if (base == nullptr || !Elsewhere()) throw SorvException(SorvException::BadCall);
  return ListElements::View(ViewInSharedArray(base));
}

ListElements IndexList::Elements(const sll* base) const {
  const uint32_t n = GetSize();
  if (n < 2) return InSlot();
  if (base == nullptr || !Elsewhere()) throw SorvException(SorvException::BadCall);
  uint32_t* out = CallocOr5<uint32_t>(n);
  uint32_t node = m_ptr.value;
  // The chain runs from last to first, so the output is filled from the back to restore the order
  // of insertion.
  for (uint32_t i = n; i > 0 && node != kNoLink; --i) {
    out[i - 1] = base[node].element;
    node = base[node].link;
  }
  return ListElements::Adopt(out, n);
}

ListElements IndexList::Elements(std::istream* in) const {
  const uint32_t n = GetSize();
  if (n < 2) return InSlot();
  if (Packed()) return m_ptr.pipes->Values(in);
  if (!Elsewhere()) throw SorvException(SorvException::BadCall);
  SectionReader section = SectionReader::Store(in);
  // Moves the stream, so a caller in the middle of reading something else has to restore its
  // position.
  section.Seek(m_ptr.value);
  section.Require(uint64_t{n} * sizeof(uint32_t));
  MallocPtr<uint32_t> out(CallocOr5<uint32_t>(n));
  section.ULongs(std::span<uint32_t>(out.get(), n));
  return ListElements::Adopt(out.release(), n);
}

uint32_t* IndexList::GetList(uint32_t* count, unsigned char* err) const {
  *count = GetSize();
  if (GetSize() >= 2 && Elsewhere()) {
    *err = 22;
    return nullptr;
  }
  if (GetSize() >= 2 && Packed()) {
    unsigned char e = 0;
    uint32_t* values = m_ptr.pipes->GetList(count, &e);
    if (e != 0) *err = e;
    return values;
  }
  return Elements().release();
}

uint32_t* IndexList::GetList(const uint32_t* base, uint32_t* count, unsigned char* err) const {
  *count = GetSize();
  if (GetSize() >= 2 && base == nullptr) return nullptr;
  if (GetSize() >= 2 && !Elsewhere()) {
    *err = 1;
    return nullptr;
  }
  return Elements(base).release();
}

uint32_t* IndexList::GetList(const sll* base, uint32_t* count, unsigned char* err) const {
  *count = GetSize();
  if (GetSize() >= 2 && (base == nullptr || !Elsewhere())) {
    *err = 1;
    return nullptr;
  }
  return Elements(base).release();
}

uint32_t* IndexList::GetList(std::istream* in, uint32_t* count, unsigned char* err) const {
  *count = GetSize();
  if (GetSize() >= 2 && !Packed() && !Elsewhere()) {
    *err = 1;
    return nullptr;
  }
  try {
    return Elements(in).release();
  } catch (const SorvException& e) {
    if (!Packed() && e.GetErrorId() == eErrOutOfMemory) *err = 2;
    throw;
  }
}

std::span<const uint32_t> IndexList::ViewInSharedArray(const uint32_t* base) const {
  const uint32_t n = GetSize();
  if (n == 1) return {&m_ptr.value, 1};
  if (n == 0 || !Elsewhere()) return {};
  return {base + m_ptr.value, n};
}

// Takes over the array and releases it. The index is worked out first because the pointer must not
// be used afterwards; an index equal to count means absent.
uint32_t IndexList::FirstMatchPlusOne(uint32_t* all, uint32_t count, uint32_t key) const {
  if (all == nullptr) return 0;
  const uint32_t found = static_cast<uint32_t>(std::find(all, all + count, key) - all);
  ReleaseList(all);
  return found < count ? found + 1 : 0;
}

void IndexList::ReleaseList(uint32_t* list) const {
  // A single element lives in the slot and not on the heap, so it must not be freed.
  if (list != nullptr && GetSize() >= 2) std::free(list);
}

// --- Element and GetListElement ----------------------------------------------

uint32_t IndexList::Element(uint32_t index) const {
  if (index >= GetSize()) throw BaseException(eErrIndexOutOfRange, "[364]");
  if (GetSize() == 1) return m_ptr.value;
  if (m_msize & kExtMemBit) throw SorvException(SorvException::BadCall);
  if (Packed()) return m_ptr.pipes->Value(index);
  return m_ptr.list[index];
}

uint32_t IndexList::Element(std::istream* in, uint32_t index) const {
  if (index >= GetSize()) throw BaseException(eErrIndexOutOfRange, "[367]");
  if (GetSize() == 1) return m_ptr.value;
  if (Packed()) return m_ptr.pipes->Value(in, index);
  if (!Elsewhere()) throw SorvException(SorvException::BadCall);
  // Positioned as a store read; the element itself reports the file error.
  SectionReader::Store(in).Seek(uint64_t{m_ptr.value} + 4 * uint64_t{index});
  return SectionReader::File(in).ULong();
}

uint32_t IndexList::GetListElement(uint32_t index, unsigned char* err) const {
  if (index >= GetSize()) {
    *err = 1;
  } else if (GetSize() >= 2 && (m_msize & kExtMemBit)) {
    *err = 1;
    return 0;
  } else if (GetSize() >= 2 && Packed()) {
    *err = 0;
  }
  return Element(index);
}

uint32_t IndexList::GetListElement(const uint32_t* base, uint32_t index,
                                   unsigned char* err) const {
  if (index >= GetSize()) ThrowIndexOutOfRange("[365]", err);
  if (GetSize() == 1) return m_ptr.value;
  if (base == nullptr || !Elsewhere()) {
    *err = 1;
    return 0;
  }
  return base[m_ptr.value + index];
}

uint32_t IndexList::GetListElement(const sll* base, uint32_t index, unsigned char* err) const {
  if (index >= GetSize()) ThrowIndexOutOfRange("[366]", err);
  if (GetSize() == 1) return m_ptr.value;
  if (base == nullptr || !Elsewhere()) {
    *err = 1;
    return 0;
  }
  uint32_t node = m_ptr.value;
  // Starts at the last node, so index i of n takes n - 1 - i steps: with three elements, index 0
  // takes two steps and index 2 none. Reading a whole chain this way repeats the walk, so Elements
  // is the cheaper call for that.
  for (uint32_t steps = GetSize() - 1 - index; steps > 0; --steps) {
    node = base[node].link;
    if (node == kNoLink) {
      *err = 1;
      return 0;
    }
  }
  return base[node].element;
}

uint32_t IndexList::GetListElement(std::istream* in, uint32_t index, unsigned char* err) const {
  if (index >= GetSize()) {
    *err = 1;
  } else if (GetSize() >= 2 && !Packed() && !Elsewhere()) {
    *err = 1;
    return 0;
  }
  return Element(in, index);
}

// --- Find and Search ---------------------------------------------------------

std::optional<uint32_t> IndexList::Find(uint32_t key) const {
  const uint32_t n = GetSize();
  // Without the sorted flag this is the first match. In a sorted list with repeated keys it may be
  // a later one, as BinsearchUpper places it.
  if (!(m_msize & kSortedBit)) return FirstMatch(Elements(), key);
  if (Packed() && n >= 2) {
    if (const auto at = PackedUpper(*m_ptr.pipes, n, nullptr, key)) return FoundAt(*at);
  }
  return FoundAt(BinsearchUpper(n, key, [&](uint32_t i) { return Element(i); }));
}

std::optional<uint32_t> IndexList::Find(std::istream* in, uint32_t key) const {
  const uint32_t n = GetSize();
  if (!(m_msize & kSortedBit)) return FirstMatch(Elements(in), key);
  if (Packed() && n >= 2) {
    if (const auto at = PackedUpper(*m_ptr.pipes, n, in, key)) return FoundAt(*at);
  }
  return FoundAt(BinsearchUpper(n, key, [&](uint32_t i) { return Element(in, i); }));
}

uint32_t IndexList::Search(uint32_t key, unsigned char* err) const {
  const uint32_t n = GetSize();
  if (m_msize & kSortedBit) {
    std::optional<KeyPosition> at;
    if (Packed() && n >= 2) at = PackedUpper(*m_ptr.pipes, n, nullptr, key);
    if (!at) at = BinsearchUpper(n, key, [&](uint32_t i) { return GetListElement(i, err); });
    *err = static_cast<unsigned char>(at->place);
    // Returns a position even when the key is absent, so the caller has to look at *err. In {1, 4,
    // 4, 9}, key 5 gives 3 with error byte 5. The other Search forms return 0 in that case.
    return at->pos + 1;
  }
  if (n == 0) return 0;
  uint32_t count = 0;
  uint32_t* all = GetList(&count, err);
  return FirstMatchPlusOne(all, count, key);
}

uint32_t IndexList::Search(uint32_t key, const uint32_t* base, unsigned char* err) const {
  const uint32_t n = GetSize();
  auto get = [&](uint32_t i) { return GetListElement(base, i, err); };
  if (m_msize & kSortedBit) {
    const KeyPosition at = BinsearchUpper(n, key, get);
    *err = static_cast<unsigned char>(at.place);
    return at.place == KeyPlace::kFound ? at.pos + 1 : 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (get(i) == key) return i + 1;
  }
  return 0;
}

uint32_t IndexList::Search(uint32_t key, const sll* base, unsigned char* err) const {
  const uint32_t n = GetSize();
  if (m_msize & kSortedBit) {
    const KeyPosition at =
        BinsearchUpper(n, key, [&](uint32_t i) { return GetListElement(base, i, err); });
    *err = static_cast<unsigned char>(at.place);
    return at.place == KeyPlace::kFound ? at.pos + 1 : 0;
  }
  // One walk of the chain instead of one walk per element.
  if (n == 0) return 0;
  uint32_t count = 0;
  uint32_t* all = GetList(base, &count, err);
  return FirstMatchPlusOne(all, count, key);
}

uint32_t IndexList::Search(std::istream* in, uint32_t key, unsigned char* err) const {
  const uint32_t n = GetSize();
  if (m_msize & kSortedBit) {
    std::optional<KeyPosition> at;
    if (Packed() && n >= 2) at = PackedUpper(*m_ptr.pipes, n, in, key);
    if (!at) at = BinsearchUpper(n, key, [&](uint32_t i) { return GetListElement(in, i, err); });
    *err = static_cast<unsigned char>(at->place);
    return at->place == KeyPlace::kFound ? at->pos + 1 : 0;
  }
  // One read of the whole list instead of one seek per element.
  if (n == 0) return 0;
  uint32_t count = 0;
  uint32_t* all = GetList(in, &count, err);
  return FirstMatchPlusOne(all, count, key);
}

bool IndexList::SearchRange(uint32_t key, uint32_t* first, uint32_t* last) const {
  if (!(m_msize & kSortedBit)) return false;
  unsigned char ignored = 0;
  auto get = [&](uint32_t i) { return GetListElement(i, &ignored); };
  const KeyPosition lower = BinsearchLower(GetSize(), key, get);
  const KeyPosition upper = BinsearchUpper(GetSize(), key, get);
  const bool present = lower.place == KeyPlace::kFound && upper.place == KeyPlace::kFound;
  const bool between = lower.place == KeyPlace::kBetween && upper.place == KeyPlace::kBetween;
  if (!present && !between) return false;
  *first = lower.pos;
  *last = upper.pos + 1;
  return true;
}

// --- Write and Save ----------------------------------------------------------

void IndexList::Write(std::ostream* out) const {
  // An external list goes out as a header of 0, which reads back as empty, because its elements
  // cannot be reached without the base or stream.
  const uint32_t header = (m_msize & kExtMemBit) ? 0 : m_msize;
  StoreIO::WriteULong(out, header);
  if (header == 0) return;
  if (Packed()) {
    m_ptr.pipes->Write(out);
  } else if (GetSize() == 1) {
    StoreIO::WriteULong(out, m_ptr.value);
  } else {
    StoreIO::WriteULongs(out, std::span<const uint32_t>(m_ptr.list, GetSize()));
  }
}

void IndexList::Write(std::ostream* out, const uint32_t* base) {
  // The external bit in the stored header makes the in-memory stream constructor sort and pack the
  // list when it is read back.
  m_msize |= kFixedBit | kExtMemBit;
  if (GetSize() == 0 || base == nullptr) throw SorvException(SorvException::BadCall);
  if (GetSize() >= 2 && Packed()) throw SorvException(SorvException::BadCall);
  StoreIO::WriteULong(out, m_msize);
  StoreIO::WriteULongs(out, Elements(base).span());
}

void IndexList::Write(std::ostream* out, const sll* base) {
  // Drops the other flags, the sorted one included, since the node loader refuses a header that
  // carries them.
  m_msize = GetSize() | kExtMemBit;
  if (GetSize() == 0) throw SorvException(SorvException::BadCall);
  StoreIO::WriteULong(out, m_msize);
  if (GetSize() >= 2 && base == nullptr) throw SorvException(SorvException::BadCall);
  StoreIO::WriteULongs(out, Elements(base).span());
}

bool IndexList::Save(std::ostream* out) const {
  Write(out);
  return false;
}

// Returns true when the header went out alone, so the caller knows that the packed data still has
// to be stored.
bool IndexList::Save(std::ostream* out, const uint32_t* base) {
  // A packed list's elements are not in the array: its header alone goes.
  if (GetSize() >= 2 && base != nullptr && Packed()) {
    m_msize |= kFixedBit | kExtMemBit;
    StoreIO::WriteULong(out, m_msize);
    return true;
  }
  Write(out, base);
  return false;
}

bool IndexList::Save(std::ostream* out, const sll* base) {
  Write(out, base);
  return false;
}

// --- Sort, Compress, Decompress ----------------------------------------------

bool IndexList::Sort() {
  // True means there was no own array to sort; false means the list is now sorted and flagged so.
  if (!OwnsArray()) return true;
  uint32_t* a = m_ptr.list;
  const uint32_t n = GetSize();
  if (!CheckIfSorted(a, n)) std::sort(a, a + n);
  m_msize |= kSortedBit;
  return false;
}

// Returns 0 when the list is packed and 1 when it stays as it was. The own array is freed after
// the packer has succeeded, so a refusal costs nothing.
uint32_t IndexList::Compress(unsigned char mode) {
  if (m_msize & kCompressedBit) return 0;
  if (m_msize & kExtMemBit) return 1;
  if (GetSize() < 16) {
    m_msize &= ~kCompressedBit;
    return 1;
  }
  std::unique_ptr<BitPipes> pipes =
      BitPipes::Pack(std::span<const uint32_t>(m_ptr.list, GetSize()), mode != 0);
  if (!pipes) {
    m_msize &= ~(kCompressedBit | kFixedBit);
    return 1;
  }
  std::free(m_ptr.list);
  m_ptr.pipes = pipes.release();
  m_msize |= kCompressedBit | kFixedBit;
  return 0;
}

uint32_t IndexList::Decompress() {
  if (!(m_msize & kCompressedBit)) return 2;
  const uint32_t n = GetSize();
  if (n < 2) return 0;
  const BitPipes& pipes = *m_ptr.pipes;
  // The unpacked size is compared with the header before the packer object goes, so a mismatch
  // throws with the list still packed and intact.
  if (pipes.GetOwnMem() && (pipes.GetDataLength() == 0 || pipes.GetSize() == 0)) {
    throw SorvException(SorvException::InconsistentState);
  }
  ListElements values = pipes.Values();
  if (values.size() != n) throw SorvException(SorvException::InconsistentState);
  MallocPtr<uint32_t> unpacked(values.release());
  // The packer's array may be exactly n long, while push_back writes up to 8 elements without
  // reallocating, so a short list moves to an array with that room.
  if (n < kFirstCapacity) {
    MallocPtr<uint32_t> array(NewOwnArray(n));
    std::memcpy(array.get(), unpacked.get(), size_t{n} * sizeof(uint32_t));
    unpacked = std::move(array);
  }
  // Nothing after this point can throw, and the pipes reference must not be used any more.
  delete m_ptr.pipes;
  m_ptr.list = unpacked.release();
  m_msize &= ~(kCompressedBit | kExtMemBit);
  return 0;
}

}  // namespace Pelk::Sorv2
