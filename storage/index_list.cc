#include "pelk/sorv2/storage/index_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "foundations/out_of_memory.h"
#include "pelk/base.h"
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

uint32_t* NewOwnArray(uint32_t size) {
  return CallocOr5<uint32_t>(std::max(size, kFirstCapacity));
}

// Last position p with a[p] <= key; *e is 0 when a[p] == key, else 3 (key
// below the list), 4 (above) or 5 (inside, absent); 10 for an empty list.
template <class Get>
uint32_t BinsearchUpper(uint32_t n, uint32_t key, Get get, unsigned char* e) {
  if (n == 0) {
    *e = 10;
    return 0;
  }
  const uint32_t lo_value = get(0);
  if (key < lo_value) {
    *e = 3;
    return 0;
  }
  if (key == lo_value) {
    *e = 0;
    return 0;
  }
  const uint32_t hi_value = get(n - 1);
  if (key > hi_value) {
    *e = 4;
    return 0;
  }
  if (key == hi_value) {
    *e = 0;
    return n - 1;
  }
  // a[lo] < key < a[hi]
  uint32_t lo = 0;
  uint32_t hi = n - 1;
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (get(mid) <= key) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  *e = get(lo) == key ? 0 : 5;
  return lo;
}

// First position p with a[p] >= key; errors as BinsearchUpper.
template <class Get>
uint32_t BinsearchLower(uint32_t n, uint32_t key, Get get, unsigned char* e) {
  if (n == 0) {
    *e = 10;
    return 0;
  }
  if (key < get(0)) {
    *e = 3;
    return 0;
  }
  if (key > get(n - 1)) {
    *e = 4;
    return 0;
  }
  uint32_t lo = 0;
  uint32_t hi = n - 1;  // a[hi] >= key
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (get(mid) >= key) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  *e = get(lo) == key ? 0 : 5;
  return lo;
}

[[noreturn]] void ThrowIndexOutOfRange(const char* tag, unsigned char* err) {
  *err = 1;
  throw BaseException(eErrIndexOutOfRange, tag);
}

}  // namespace

IndexList::IndexList() : m_msize(0) { m_ptr.raw = 0; }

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
  m_ptr.list = NewOwnArray(count);
  std::memcpy(m_ptr.list, src, size_t{count} * sizeof(uint32_t));
  m_msize = count | sorted;
  Compress(mode);
}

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
  m_ptr.value = ChainNodes(src, count, base, next);
  m_msize = count | sorted | kExtMemBit;
}

bool IndexList::StartFromArray(const uint32_t* src, uint32_t count, uint32_t* sorted) {
  if (count == 0 || src == nullptr) throw SorvException(SorvException::BadCall);
  *sorted = CheckIfSorted(src, count) ? kSortedBit : 0;
  if (count > 1) return false;
  m_ptr.value = src[0];
  m_msize = 1 | *sorted;
  return true;
}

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
  unsigned char e = 0;
  auto pipes = std::make_unique<BitPipes>(in, diskMode, &e);
  if (e != 0) return false;
  if (pipes->GetSize() != size) throw SorvException(SorvException::InconsistentState);
  m_ptr.pipes = pipes.release();
  return true;
}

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
    m_msize = (header & ~kSortedBit) | (CheckIfSorted(m_ptr.list, size) ? kSortedBit : 0);
  }
}

IndexList::IndexList(std::istream* in, unsigned char* err) : IndexList() {
  *err = 0;
  // The header and a single element report the file error; the skipped
  // elements the store's.
  SectionReader head = SectionReader::File(in);
  const uint32_t header = head.ULong();
  if (header == 0) {
    *err = 1;
    return;
  }
  const uint32_t size = header & kSizeMask;
  if (size == 0) throw SorvException(SorvException::InconsistentState);
  if (header & kCompressedBit) {
    if (LoadPacked(in, true, size)) m_msize = header & ~kExtMemBit;
    return;
  }
  if (size == 1) {
    m_ptr.value = head.ULong();
    m_msize = header;
    return;
  }
  SectionReader elements = SectionReader::Store(in);
  m_ptr.value = elements.Tell32();
  elements.Skip(uint64_t{size} * sizeof(uint32_t));
  m_msize = header | kExtMemBit;
}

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

void IndexList::FreeStorage() {
  if (m_msize & kCompressedBit) {
    delete m_ptr.pipes;
  } else if (OwnsArray()) {
    std::free(m_ptr.list);
  }
  m_msize = 0;
  m_ptr.raw = 0;
}

void IndexList::SetMSize(uint32_t size, uint32_t sorted, uint32_t compressed, uint32_t fixed,
                         unsigned char extMem) {
  m_msize = size + uint32_t{extMem} * kExtMemBit + fixed * kFixedBit +
            compressed * kCompressedBit + sorted * kSortedBit;
}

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
    m_ptr.list[index] = value;
  } else {
    throw SorvException(SorvException::BadCall);
  }
}

uint32_t IndexList::CheckIfSorted(const uint32_t* a, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    if (a[i] < a[i - 1]) return 0;
  }
  return 1;
}

// --- push_back -------------------------------------------------------------

uint32_t IndexList::push_back(uint32_t v) {
  if (m_msize & (kCompressedBit | kExtMemBit)) return 0;
  const uint32_t n = GetSize();
  if (n == 0) {
    m_ptr.value = v;
    SetSize(1);
    return 1;
  }
  if (n == 1) {
    uint32_t* array = NewOwnArray(2);
    array[0] = m_ptr.value;
    array[1] = v;
    m_ptr.list = array;
    SetSize(2);
    return 2;
  }
  if (n >= kFirstCapacity) {
    void* grown = std::realloc(m_ptr.list, (size_t{n} + 1) * sizeof(uint32_t));
    if (grown == nullptr) return n;
    m_ptr.list = static_cast<uint32_t*>(grown);
  }
  m_ptr.list[n] = v;
  SetSize(n + 1);
  return n + 1;
}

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

// --- GetList ---------------------------------------------------------------

uint32_t* IndexList::GetList(uint32_t* count, unsigned char* err) const {
  const uint32_t n = GetSize();
  *count = n;
  if (n == 0) return nullptr;
  if (n == 1) return const_cast<uint32_t*>(&m_ptr.value);
  if (m_msize & kCompressedBit) {
    unsigned char e = 0;
    uint32_t* list = m_ptr.pipes->GetList(count, &e);
    if (e != 0) {
      *err = e;
      return nullptr;
    }
    return list;
  }
  if (m_msize & kExtMemBit) {
    *err = 22;
    return nullptr;
  }
  uint32_t* copy = CallocOr5<uint32_t>(n);
  std::memcpy(copy, m_ptr.list, size_t{n} * sizeof(uint32_t));
  return copy;
}

uint32_t* IndexList::GetList(const uint32_t* base, uint32_t* count, unsigned char* err) const {
  const uint32_t n = GetSize();
  *count = n;
  if (n == 0) return nullptr;
  if (n == 1) return const_cast<uint32_t*>(&m_ptr.value);
  if (base == nullptr) return nullptr;
  if ((m_msize & kCompressedBit) || !(m_msize & kExtMemBit)) {
    *err = 1;
    return nullptr;
  }
  uint32_t* copy = CallocOr5<uint32_t>(n);
  std::memcpy(copy, base + m_ptr.value, size_t{n} * sizeof(uint32_t));
  return copy;
}

std::span<const uint32_t> IndexList::ViewInSharedArray(const uint32_t* base) const {
  const uint32_t n = GetSize();
  if (n == 1) return {&m_ptr.value, 1};
  if (n == 0 || (m_msize & kCompressedBit) || !(m_msize & kExtMemBit)) return {};
  return {base + m_ptr.value, n};
}

uint32_t* IndexList::GetList(const sll* base, uint32_t* count, unsigned char* err) const {
  const uint32_t n = GetSize();
  *count = n;
  if (n == 0) return nullptr;
  if (n == 1) return const_cast<uint32_t*>(&m_ptr.value);
  if (base == nullptr || (m_msize & kCompressedBit) || !(m_msize & kExtMemBit)) {
    *err = 1;
    return nullptr;
  }
  uint32_t* out = CallocOr5<uint32_t>(n);
  uint32_t node = m_ptr.value;
  for (uint32_t i = n; i > 0 && node != kNoLink; --i) {
    out[i - 1] = base[node].element;
    node = base[node].link;
  }
  return out;
}

uint32_t* IndexList::GetList(std::istream* in, uint32_t* count, unsigned char* err) const {
  const uint32_t n = GetSize();
  *count = n;
  if (n == 0) return nullptr;
  if (n == 1) return const_cast<uint32_t*>(&m_ptr.value);
  if (m_msize & kCompressedBit) {
    unsigned char e = 0;
    uint32_t* list = m_ptr.pipes->GetList(in, count, &e);
    if (e != 0) {
      *err = e;
      return nullptr;
    }
    return list;
  }
  if (!(m_msize & kExtMemBit)) {
    *err = 1;
    return nullptr;
  }
  SectionReader section = SectionReader::Store(in);
  section.Seek(m_ptr.value);
  section.Require(uint64_t{n} * sizeof(uint32_t));
  uint32_t* raw = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
  if (raw == nullptr) {
    *err = 2;
    RaiseOutOfMemory();
  }
  MallocPtr<uint32_t> out(raw);
  section.ULongs(std::span<uint32_t>(out.get(), n));
  return out.release();
}

uint32_t IndexList::FirstMatch(uint32_t* all, uint32_t count, uint32_t key) const {
  if (all == nullptr) return 0;
  uint32_t found = 0;
  for (uint32_t i = 0; i < count && found == 0; ++i) {
    if (all[i] == key) found = i + 1;
  }
  ReleaseList(all);
  return found;
}

void IndexList::ReleaseList(uint32_t* list) const {
  if (list != nullptr && GetSize() >= 2) std::free(list);
}

// --- GetListElement ----------------------------------------------------------

uint32_t IndexList::GetListElement(uint32_t index, unsigned char* err) const {
  if (index >= GetSize()) ThrowIndexOutOfRange("[364]", err);
  if (GetSize() == 1) return m_ptr.value;
  if (m_msize & kExtMemBit) {
    *err = 1;
    return 0;
  }
  if (m_msize & kCompressedBit) return m_ptr.pipes->GetListElement(index, err);
  return m_ptr.list[index];
}

uint32_t IndexList::GetListElement(const uint32_t* base, uint32_t index,
                                   unsigned char* err) const {
  if (index >= GetSize()) ThrowIndexOutOfRange("[365]", err);
  if (GetSize() == 1) return m_ptr.value;
  if (base == nullptr || !(m_msize & kExtMemBit) || (m_msize & kCompressedBit)) {
    *err = 1;
    return 0;
  }
  return base[m_ptr.value + index];
}

uint32_t IndexList::GetListElement(const sll* base, uint32_t index, unsigned char* err) const {
  if (index >= GetSize()) ThrowIndexOutOfRange("[366]", err);
  if (GetSize() == 1) return m_ptr.value;
  if (base == nullptr || !(m_msize & kExtMemBit) || (m_msize & kCompressedBit)) {
    *err = 1;
    return 0;
  }
  uint32_t node = m_ptr.value;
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
  if (index >= GetSize()) ThrowIndexOutOfRange("[367]", err);
  if (GetSize() == 1) return m_ptr.value;
  if (m_msize & kCompressedBit) return m_ptr.pipes->GetListElement(in, index, err);
  if (!(m_msize & kExtMemBit)) {
    *err = 1;
    return 0;
  }
  // Positioned as a store read; the element itself reports the file error.
  SectionReader::Store(in).Seek(uint64_t{m_ptr.value} + 4 * uint64_t{index});
  return SectionReader::File(in).ULong();
}

// --- Search --------------------------------------------------------------

bool IndexList::PackedUpper(std::istream* in, uint32_t key, uint32_t* p, unsigned char* e) const {
  if (!(m_msize & kCompressedBit) || GetSize() < 2) return false;
  const BitPipes& pipes = *m_ptr.pipes;
  const uint32_t n = GetSize();
  if (key == pipes.GetFirst()) {
    *p = 0;
    *e = 0;
    return true;
  }
  uint32_t pos = 0;
  uint32_t value = 0;
  const bool found = in ? pipes.FindLastAtMost(in, key, &pos, &value)
                        : pipes.FindLastAtMost(key, &pos, &value);
  if (!found) return false;
  // The same answers as the halving search: a key beyond the last element
  // reports 4 with position 0.
  if (pos == n - 1 && value != key) {
    *p = 0;
    *e = 4;
  } else {
    *p = pos;
    *e = value == key ? 0 : 5;
  }
  return true;
}

uint32_t IndexList::Search(uint32_t key, unsigned char* err) const {
  const uint32_t n = GetSize();
  if (m_msize & kSortedBit) {
    uint32_t p = 0;
    if (PackedUpper(nullptr, key, &p, err)) return p + 1;
    auto get = [&](uint32_t i) { return GetListElement(i, err); };
    return BinsearchUpper(n, key, get, err) + 1;
  }
  if (n == 0) return 0;
  uint32_t count = 0;
  uint32_t* all = GetList(&count, err);
  return FirstMatch(all, count, key);
}

uint32_t IndexList::Search(uint32_t key, const uint32_t* base, unsigned char* err) const {
  const uint32_t n = GetSize();
  auto get = [&](uint32_t i) { return GetListElement(base, i, err); };
  if (m_msize & kSortedBit) {
    const uint32_t p = BinsearchUpper(n, key, get, err);
    return *err == 0 ? p + 1 : 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (get(i) == key) return i + 1;
  }
  return 0;
}

uint32_t IndexList::Search(uint32_t key, const sll* base, unsigned char* err) const {
  const uint32_t n = GetSize();
  if (m_msize & kSortedBit) {
    auto get = [&](uint32_t i) { return GetListElement(base, i, err); };
    const uint32_t p = BinsearchUpper(n, key, get, err);
    return *err == 0 ? p + 1 : 0;
  }
  // One walk of the chain instead of one walk per element.
  if (n == 0) return 0;
  uint32_t count = 0;
  uint32_t* all = GetList(base, &count, err);
  return FirstMatch(all, count, key);
}

uint32_t IndexList::Search(std::istream* in, uint32_t key, unsigned char* err) const {
  const uint32_t n = GetSize();
  if (m_msize & kSortedBit) {
    uint32_t p = 0;
    if (PackedUpper(in, key, &p, err)) return *err == 0 ? p + 1 : 0;
    auto get = [&](uint32_t i) { return GetListElement(in, i, err); };
    p = BinsearchUpper(n, key, get, err);
    return *err == 0 ? p + 1 : 0;
  }
  // One read of the whole list instead of one seek per element.
  if (n == 0) return 0;
  uint32_t count = 0;
  uint32_t* all = GetList(in, &count, err);
  return FirstMatch(all, count, key);
}

bool IndexList::SearchRange(uint32_t key, uint32_t* first, uint32_t* last) const {
  if (!(m_msize & kSortedBit)) return false;
  unsigned char ignored = 0;
  auto get = [&](uint32_t i) { return GetListElement(i, &ignored); };
  unsigned char eLower = 0;
  unsigned char eUpper = 0;
  const uint32_t pLower = BinsearchLower(GetSize(), key, get, &eLower);
  const uint32_t pUpper = BinsearchUpper(GetSize(), key, get, &eUpper);
  if ((eLower == 0 && eUpper == 0) || (eLower == 5 && eUpper == 5)) {
    *first = pLower;
    *last = pUpper + 1;
    return true;
  }
  return false;
}

// --- Save ------------------------------------------------------------------

bool IndexList::Save(std::ostream* out) const {
  const uint32_t header = (m_msize & kExtMemBit) ? 0 : m_msize;
  StoreIO::WriteULong(out, header);
  if (header == 0) return false;
  if (m_msize & kCompressedBit) return m_ptr.pipes->Save(out);
  if (GetSize() == 1) {
    StoreIO::WriteULong(out, m_ptr.value);
  } else {
    StoreIO::WriteULongs(out, std::span<const uint32_t>(m_ptr.list, GetSize()));
  }
  return false;
}

bool IndexList::Save(std::ostream* out, const uint32_t* base) {
  m_msize |= kFixedBit | kExtMemBit;
  if (GetSize() == 0 || base == nullptr) throw SorvException(SorvException::BadCall);
  StoreIO::WriteULong(out, m_msize);
  if (GetSize() == 1) {
    StoreIO::WriteULong(out, m_ptr.value);
    return false;
  }
  unsigned char e = 0;
  uint32_t count = 0;
  uint32_t* all = GetList(base, &count, &e);
  if (all == nullptr || count != GetSize()) {
    ReleaseList(all);
    return true;
  }
  MallocPtr<uint32_t> owned(all);
  StoreIO::WriteULongs(out, std::span<const uint32_t>(all, count));
  return false;
}

bool IndexList::Save(std::ostream* out, const sll* base) {
  m_msize = GetSize() | kExtMemBit;
  if (GetSize() == 0) throw SorvException(SorvException::BadCall);
  StoreIO::WriteULong(out, m_msize);
  if (GetSize() == 1) {
    StoreIO::WriteULong(out, m_ptr.value);
    return false;
  }
  if (base == nullptr) throw SorvException(SorvException::BadCall);
  unsigned char e = 0;
  uint32_t count = 0;
  uint32_t* all = GetList(base, &count, &e);
  if (all == nullptr) return true;
  MallocPtr<uint32_t> owned(all);
  StoreIO::WriteULongs(out, std::span<const uint32_t>(all, count));
  return false;
}

// --- Sort, Compress, Decompress ----------------------------------------------

bool IndexList::Sort() {
  if (!OwnsArray()) return true;
  uint32_t* a = m_ptr.list;
  const uint32_t n = GetSize();
  if (!CheckIfSorted(a, n)) std::sort(a, a + n);
  m_msize |= kSortedBit;
  return false;
}

uint32_t IndexList::Compress(unsigned char mode) {
  if (m_msize & kCompressedBit) return 0;
  if (m_msize & kExtMemBit) return 1;
  if (GetSize() < 16) {
    m_msize &= ~kCompressedBit;
    return 1;
  }
  unsigned char e = 0;
  auto pipes = std::make_unique<BitPipes>(GetSize(), m_ptr.list, mode, &e);
  if (e != 0) {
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
  unsigned char e = 0;
  uint32_t count = 0;
  MallocPtr<uint32_t> unpacked(m_ptr.pipes->GetList(&count, &e));
  if (e != 0 || !unpacked || count != n) throw SorvException(SorvException::InconsistentState);
  if (n < kFirstCapacity) {
    MallocPtr<uint32_t> array(NewOwnArray(n));
    std::memcpy(array.get(), unpacked.get(), size_t{n} * sizeof(uint32_t));
    unpacked = std::move(array);
  }
  delete m_ptr.pipes;
  m_ptr.list = unpacked.release();
  m_msize &= ~(kCompressedBit | kExtMemBit);
  return 0;
}

}  // namespace Pelk::Sorv2
