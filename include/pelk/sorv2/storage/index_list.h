// IndexList: a list of 32-bit unsigned values in 16 bytes.
//
// The header word holds the size (bits 0-27) and four flags; the 8-byte
// slot holds the only element of a one-element list, or the way to the
// elements. A module holds millions of lists, so a list records neither its
// capacity nor where its elements live: the elements are in
//
//   own memory        a calloc'ed array that the list owns
//   a shared array    contiguous, from a 32-bit index into the owner's array
//   a node array      a chain of `sll` nodes from the newest element back
//   the stream        from a 32-bit stream position (disk mode)
//   a BitPipes object packed, owned by the list (Compressed)
//
// and the owner of a shared array, node array or stream passes it to every
// operation: each operation has one form per home, and the caller picks the
// form that matches how it built or loaded the list.
//
// Invariants: Compressed implies ExtMem clear. An own array of size s has
// room for max(s, 8) elements, which is what push_back relies on. A list
// owns its array or BitPipes object, never a shared array, node array or
// stream.
//
// Ownership: a list is moved, never copied; moving transfers the storage and
// leaves the source empty, so lists can live in growable arrays.
//
// Failure and absence: the forms the library reads lists with (Elements,
// Element, Find, Write) raise the library's exception when a list is not in
// the home asked for and give a missing key as an empty std::optional. The
// element-array, error-byte and boolean forms (GetList, GetListElement,
// Search, Save) are those forms translated for hosts: each reports a
// condition through `err`, which the caller sets to 0 beforehand: 1 the
// element is not reachable in this form (disk loader: the stored list is
// empty); 2 allocation failed while reading the stream; 3 key below the
// first element; 4 key above the last element; 5 key inside the range but
// absent; 10 empty list; 22 GetList on a list whose elements live elsewhere.
//
// Thread safety: lists in memory may be read from several threads. Stream
// forms move the stream position; growing lists in one shared array or node
// array changes the owner's first-free index: one thread each.
#ifndef PELK_SORV2_STORAGE_INDEX_LIST_H_
#define PELK_SORV2_STORAGE_INDEX_LIST_H_

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>

#include "pelk/export.h"
#include "pelk/sorv2/storage/bit_pipes.h"
#include "pelk/sorv2/storage/list_elements.h"

namespace Pelk::Sorv2 {

// One node of a shared node array: an element and the index of the node of
// the element appended before it in the same list (0xFFFFFFFF for the first).
struct sll {
  uint32_t element;
  uint32_t link;
};

// The slot of a list; which member is live follows from size and flags.
union indlistPtr {
  uint64_t raw;
  uint32_t value;     // size 1: the element; ExtMem: index or stream offset
  uint32_t* list;     // own memory
  BitPipes* pipes;    // Compressed
};

class PELK_SORV_API IndexList {
 public:
  static constexpr uint32_t kSizeMask = 0x0FFFFFFFu;
  static constexpr uint32_t kExtMemBit = 0x10000000u;
  static constexpr uint32_t kFixedBit = 0x20000000u;
  static constexpr uint32_t kCompressedBit = 0x40000000u;
  static constexpr uint32_t kSortedBit = 0x80000000u;
  static constexpr uint32_t kNoLink = 0xFFFFFFFFu;

  IndexList();
  // count 1: the slot holds `first`; count >= 2: a zero-filled own array
  // that the caller fills through GetListPtr.
  IndexList(uint32_t count, uint32_t first);
  // Copies src[0 .. count-1] into own memory and packs it with
  // Compress(mode). Raises 508 for count 0 or null src.
  IndexList(const uint32_t* src, uint32_t count, unsigned char mode);
  // The same into the shared array `base` from index *next (advanced by
  // count), or into own memory when base is null. Never packed.
  // REQUIRES: base has room for *next + count elements.
  IndexList(const uint32_t* src, uint32_t count, unsigned char mode, uint32_t* base,
            uint32_t* next);
  // The same into the node array `base` from node *next, or into own memory
  // when base is null. REQUIRES: base has room for *next + count nodes.
  IndexList(const uint32_t* src, uint32_t count, unsigned char mode, sll* base, uint32_t* next);

  // Loaders. Memory mode into own memory; a list saved from a shared array
  // or node array is sorted and packed with Compress(mode).
  IndexList(std::istream* in, unsigned char mode);
  // Disk mode: keeps only what locates the elements in the stream. None
  // when the stored list is empty.
  static std::optional<IndexList> LoadOnDisk(std::istream* in);
  // LoadOnDisk with *err = 1 and an empty list for none.
  IndexList(std::istream* in, unsigned char* err);
  // Into the shared array `base` of `capacity` elements from *next; a packed
  // list is loaded as a BitPipes object in disk or memory mode. Raises 507
  // when the list would not fit in the array.
  IndexList(std::istream* in, bool diskMode, uint32_t* base, uint32_t* next, uint32_t capacity);
  // Into the node array `base` of `capacity` nodes from node *next. Raises
  // 507 when the list would not fit in the array.
  IndexList(std::istream* in, sll* base, uint32_t* next, uint32_t capacity);

  IndexList(IndexList&& other) noexcept;
  IndexList& operator=(IndexList&& other) noexcept;
  IndexList(const IndexList&) = delete;
  IndexList& operator=(const IndexList&) = delete;
  ~IndexList();

  uint32_t GetSize() const { return m_msize & kSizeMask; }
  uint32_t size() const { return GetSize(); }
  uint32_t GetMSize() const { return m_msize; }
  // Header word assembled from its parts. The caller keeps it consistent
  // with the slot.
  void SetMSize(uint32_t size, uint32_t sorted, uint32_t compressed, uint32_t fixed,
                unsigned char extMem);
  uint32_t GetSorted() const { return (m_msize & kSortedBit) ? 1 : 0; }
  uint32_t GetCompressed() const { return (m_msize & kCompressedBit) ? 1 : 0; }
  uint32_t GetFixed() const { return (m_msize & kFixedBit) ? 1 : 0; }
  uint32_t GetExtMem() const { return (m_msize & kExtMemBit) ? 1 : 0; }
  void SetSorted(unsigned char on) { SetFlag(kSortedBit, on); }
  void SetCompressed(unsigned char on) { SetFlag(kCompressedBit, on); }
  void SetFixed(unsigned char on) { SetFlag(kFixedBit, on); }
  void SetExtMem(unsigned char on) { SetFlag(kExtMemBit, on); }
  void SetSize(uint32_t size) { m_msize = (m_msize & ~kSizeMask) | (size & kSizeMask); }
  indlistPtr GetPtr() const { return m_ptr; }
  void SetPtr(indlistPtr ptr) { m_ptr = ptr; }
  void SetListPtr(uint32_t* list) { m_ptr.list = list; }
  void SetFirstElement(uint32_t value) { m_ptr.value = value; }

  // *count = size. Null for size 0, the slot for size 1, null for a packed
  // or external list, else the own array itself.
  uint32_t* GetListPtr(uint32_t* count);
  // REQUIRES: own memory. Raises 507 for index >= size.
  void SetListElement(uint32_t index, uint32_t value);
  static uint32_t CheckIfSorted(const uint32_t* a, uint32_t n);

  // Appends v; returns the new size, or 0 (own memory: the old size when
  // growing fails) when the list is not in that home.
  uint32_t push_back(uint32_t v);
  // REQUIRES: this list was appended to last in `base`, which has room.
  uint32_t push_back(uint32_t v, uint32_t* base, uint32_t* next);
  // REQUIRES: base has room for two more nodes from *next.
  uint32_t push_back(uint32_t v, sll* base, uint32_t* next);

  // All elements, one form per home: the slot for size 1, else a copy, or a
  // view of the shared array `base` in that form. Raise 508 for a list of
  // two or more elements that is not in that home (own memory takes packed
  // lists too; so does the stream form).
  ListElements Elements() const;
  ListElements Elements(const uint32_t* base) const;
  ListElements Elements(const sll* base) const;
  ListElements Elements(std::istream* in) const;

  // The error-byte forms of Elements. *count = size: null for size 0; the
  // slot for size 1 (not to be freed); else a new calloc'ed array, released
  // with ReleaseList. The shared-array form gives null for a null base.
  uint32_t* GetList(uint32_t* count, unsigned char* err) const;
  uint32_t* GetList(const uint32_t* base, uint32_t* count, unsigned char* err) const;
  uint32_t* GetList(const sll* base, uint32_t* count, unsigned char* err) const;
  uint32_t* GetList(std::istream* in, uint32_t* count, unsigned char* err) const;
  void ReleaseList(uint32_t* list) const;
  // The elements where they lie, without a copy: the slot for size 1, else
  // the run of the shared array `base` that the list starts at. Empty for
  // size 0 and for a list that is packed or not in a shared array.
  std::span<const uint32_t> ViewInSharedArray(const uint32_t* base) const;

  // Element `index` of a list in own memory or packed in memory, and of a
  // list in the stream. An index at or beyond the size raises
  // BaseException 8 with the tag of the form; a list not in that home 508.
  uint32_t Element(uint32_t index) const;
  uint32_t Element(std::istream* in, uint32_t index) const;

  // The error-byte forms of element access. An index at or beyond the size
  // sets *err = 1 and raises BaseException 8 with the tag of the form; a
  // list not in that home sets *err = 1 and gives 0.
  uint32_t GetListElement(uint32_t index, unsigned char* err) const;
  uint32_t GetListElement(const uint32_t* base, uint32_t index, unsigned char* err) const;
  uint32_t GetListElement(const sll* base, uint32_t index, unsigned char* err) const;
  uint32_t GetListElement(std::istream* in, uint32_t index, unsigned char* err) const;

  // Position of `key`, or none: by halving in a sorted list, else the first
  // match. Own memory or packed in memory, and the stream form.
  std::optional<uint32_t> Find(uint32_t key) const;
  std::optional<uint32_t> Find(std::istream* in, uint32_t key) const;

  // The error-byte forms of Find: position + 1 of `key`. Sorted lists: the
  // own-memory form returns the halving search's position + 1 whatever *err
  // says (0 found; 3, 4, 5, 10 not found); the other forms return 0 unless
  // found. Unsorted lists: the first match + 1, or 0.
  uint32_t Search(uint32_t key, unsigned char* err) const;
  uint32_t Search(uint32_t key, const uint32_t* base, unsigned char* err) const;
  uint32_t Search(uint32_t key, const sll* base, unsigned char* err) const;
  uint32_t Search(std::istream* in, uint32_t key, unsigned char* err) const;
  // Sorted own-memory or packed list: [*first, *last) is the range of
  // elements equal to key, empty at its insertion point when the key is
  // absent but inside the list's range. False otherwise.
  bool SearchRange(uint32_t key, uint32_t* first, uint32_t* last) const;

  // Write the stream form from each home; a failed write raises 501. The
  // shared-array form first sets Fixed and ExtMem in the list's header, the
  // node-array form makes it size + ExtMem; both raise 508 for an empty
  // list or a null base, the shared-array form also for a packed list.
  void Write(std::ostream* out) const;
  void Write(std::ostream* out, const uint32_t* base);
  void Write(std::ostream* out, const sll* base);

  // Write, returning false. The shared-array form of a packed list writes
  // its header alone and returns true.
  bool Save(std::ostream* out) const;
  bool Save(std::ostream* out, const uint32_t* base);
  bool Save(std::ostream* out, const sll* base);

  // Own memory: sorts ascending and sets Sorted; returns false. True when
  // nothing was done (fewer than 2 elements, external or packed).
  bool Sort();
  // Packs an own-memory list of 16 or more elements; mode 1 builds the
  // random-access index. 0 packed (or already packed), 1 left as it is.
  uint32_t Compress(unsigned char mode);
  // Unpacks into own memory. 0 done, 2 not packed; raises 507 when the
  // packed form cannot be read.
  uint32_t Decompress();

 private:
  void SetFlag(uint32_t bit, unsigned char on) {
    m_msize = on ? (m_msize | bit) : (m_msize & ~bit);
  }
  void FreeStorage();
  bool Packed() const { return (m_msize & kCompressedBit) != 0; }
  // In a shared array, a node array or the stream.
  bool Elsewhere() const { return (m_msize & (kExtMemBit | kCompressedBit)) == kExtMemBit; }
  // Size 0 or 1: nothing, or the slot.
  ListElements InSlot() const;
  static constexpr uint32_t kPushRefused = 0;
  static constexpr uint32_t kPushDone = 1;
  static constexpr uint32_t kPushContinue = 2;
  // The shared-array and node-array appends begin alike: refused for a
  // packed list or one with its own array, and a first element goes into
  // the slot. kPushContinue leaves the placing of v to the caller.
  uint32_t BeginExternalPush(uint32_t v, bool haveBase);
  // Position + 1 of the first element equal to key in `all` (a GetList
  // result, released here), or 0.
  uint32_t FirstMatchPlusOne(uint32_t* all, uint32_t count, uint32_t key) const;
  bool OwnsArray() const {
    return GetSize() >= 2 && (m_msize & (kExtMemBit | kCompressedBit)) == 0;
  }
  // The start of the array constructors: raises 508 for an empty source,
  // keeps a single element in the slot (true), else false with the Sorted
  // flag in *sorted.
  bool StartFromArray(const uint32_t* src, uint32_t count, uint32_t* sorted);
  // Lays src[0 .. count-1] into nodes *next ... as one chain, advances *next
  // and returns the head node (the last element).
  static uint32_t ChainNodes(const uint32_t* src, uint32_t count, sll* base, uint32_t* next);
  // The disk-mode loader into this empty list; false when the stored list
  // is empty.
  bool ReadOnDisk(std::istream* in);
  // Reads a packed list that follows a header of `size`; returns false when
  // the stored object held no data.
  bool LoadPacked(std::istream* in, bool diskMode, uint32_t size);

  uint32_t m_msize;  // size and flags
  indlistPtr m_ptr;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_INDEX_LIST_H_
