// HashVTable: the key hash table of a module, a 32-bit key to one 32-bit
// value (string hash -> text ID).
//
// Two forms:
//   building  open addressing over a prime number of HashVNode slots with
//             probe stride 71, grown at a load of 2/3 to a load of 1/2.25;
//   fixed     two parallel IndexLists, the keys ascending and the values in
//             their order, packed when long enough; searched by halving,
//             in memory or (disk mode) through the module stream.
// A fixed table returns to the building form when it takes an entry.
//
// Keys are adjusted: adj(k) = k - 2 for k >= 0xFFFFFFFD, else k, so that the
// slot form adj(k) + 2 never takes the slot marks 0 (empty) and 1 (deleted).
// Keys 0xFFFFFFFD and 0xFFFFFFFE therefore share the entries of 0xFFFFFFFB
// and 0xFFFFFFFC; the module resolves that like any hash collision.
//
// Invariants: entry keys are unique; the building form has a slot array and
// no lists, the fixed form lists and no slot array; the number of slots is
// never a multiple of the stride, so every probe sequence reaches every slot.
//
// Thread safety: built on one thread. Lookups in memory change nothing and
// may run in parallel; disk-mode lookups move the module stream.
#ifndef PELK_SORV2_STORAGE_HASH_V_TABLE_H_
#define PELK_SORV2_STORAGE_HASH_V_TABLE_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "pelk/export.h"
#include "pelk/sorv2/storage/index_list.h"

namespace Pelk::Sorv2 {

// One slot: the slot form of a key (0 empty, 1 deleted, else adj(k) + 2)
// and its value.
class PELK_SORV_API HashVNode {
 public:
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kDeleted = 1;

  HashVNode() : m_key(kEmpty), m_offset(0) {}
  HashVNode(uint32_t key, uint32_t offset) : m_key(Adjust(key) + 2), m_offset(offset) {}

  static uint32_t Adjust(uint32_t key) { return key >= 0xFFFFFFFDu ? key - 2 : key; }
  // The node of an entry whose key is already adjusted.
  static HashVNode FromAdjusted(uint32_t adjustedKey, uint32_t offset);

  uint32_t GetKey() const { return m_key; }
  uint32_t GetOffset() const { return m_offset; }
  bool IsOccupied() const { return m_key >= 2; }
  void MarkDeleted() { m_key = kDeleted; }

  // "   Node: key=... offset = ..." on standard output.
  void Print() const;

 private:
  uint32_t m_key;     // slot form
  uint32_t m_offset;  // the value
};

class PELK_SORV_API HashVTable {
 public:
  // Building form with room for `size` entries before the first growth
  // check: GetNextPrime(size) slots.
  explicit HashVTable(uint32_t size);
  // An empty table, then Load(in, diskMode).
  HashVTable(std::istream* in, bool diskMode);
  ~HashVTable();

  HashVTable(const HashVTable&) = delete;
  HashVTable& operator=(const HashVTable&) = delete;

  // What Add did with an entry.
  enum class AddOutcome {
    kPresent,      // the key was there; its value is kept
    kAdded,
    kAddedAtLimit  // stored, and the table reached its maximum size
  };
  // Stores key -> value unless the key is present.
  AddOutcome Add(uint32_t key, uint32_t value);
  AddOutcome Add(HashVNode node);
  // Add as a number: 0 present, -1 at the limit, else the number of
  // entries.
  int32_t Insert(uint32_t key, uint32_t value);
  int32_t Insert(HashVNode node);

  // The value of `key`, or none. The memory form answers for the building
  // form and for lists held in memory.
  std::optional<uint32_t> Find(uint32_t key) const;
  // The same for a fixed table whose lists were loaded in disk mode (lists
  // in memory are searched in memory); none in the building form.
  std::optional<uint32_t> Find(std::istream* in, uint32_t key) const;
  // Find as value + 1, or 0 for none.
  uint32_t Search(uint32_t key) const;
  uint32_t Search(std::istream* in, uint32_t key) const;

  // 0 removed (or already removed), 2 present with another value, 3 absent,
  // 4 the table is in the fixed form.
  unsigned char Delete(uint32_t key, uint32_t value);

  static uint32_t GetNextPrime(uint32_t x);

  // Grows the slot array to about 2.25 slots per entry. Returns the probe
  // steps of the re-insertion, -1 without entries, -3 when the new array
  // cannot be allocated (the old one stays). Raises 5 beyond the maximum
  // size.
  int32_t ResizeHashVTable();

  // Builds the fixed form: 0 done, 1 nothing to do (already fixed, or no
  // entries).
  uint32_t CreateIndLists();
  // Rebuilds the building form from lists held in memory. Raises 507 when
  // the two lists differ in length.
  void CreateHashList();
  void ReleaseHashList();
  void ReleaseIndLists();
  // Frees the slot array and both lists; the counters keep their values.
  void Clear();

  // Every key (adjusted) in a calloc'ed array of GetFilled() entries that
  // ReleaseKeyList frees: slot order in the building form, ascending in the
  // fixed form (read through `in` when the lists are on disk).
  uint32_t* GetKeyList(uint32_t* count, std::istream* in) const;
  void ReleaseKeyList(uint32_t* list, std::istream* in) const;

  bool IsEmpty() const { return m_slots != nullptr && m_filled == 0; }
  uint32_t GetFilled() const { return m_filled; }
  uint32_t GetMaxSize() const { return m_maxSize; }
  void SetMaxSize(uint32_t size) { m_maxSize = size; }
  uint32_t GetActSize() const { return m_actSize; }
  void SetActSize(uint32_t size) { m_actSize = size; }
  bool IsFixed() const { return m_fixed; }

  // Writes the section, always in the fixed form (a building table is
  // turned into it first). Raises 507 for a table without entries.
  void Save(std::ostream* out);
  // Reads the section. Raises 503 for a newer version, 507 for an
  // inconsistent section, 502 for lists that cannot be read.
  void Load(std::istream* in, bool diskMode);

 private:
  // Slot count for a wanted size: `n` itself when the stride reaches every
  // slot, else the next prime that is not a multiple of the stride.
  uint32_t SuitableSize(uint32_t n) const;
  // Stores a node without the growth checks; returns false when the key is
  // present.
  bool Place(const HashVNode& node);
  void AllocateSlots(uint32_t count);

  bool m_fixed;
  uint32_t m_maxSize;
  uint32_t m_actSize;
  uint32_t m_collisions;
  uint32_t m_filled;
  uint32_t m_step;
  bool m_listsOnDisk;
  std::unique_ptr<HashVNode[]> m_slots;
  std::unique_ptr<IndexList> m_keys;
  std::unique_ptr<IndexList> m_values;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_HASH_V_TABLE_H_
