// DataStore: the records of one module.
//
// For every record the store keeps its record ID, where its words lie and
// two length norms computed at fixation; for every word of the module one
// field-step byte (0 when the word stays in the field of the word before it,
// else 0x80 + the rise of the field ID, 1 ... 127). Each word occurrence is
// named by the RWIndex_t that InsertWord hands out; the field store lists
// them per text ID, and the search turns them back into record ID, field and
// position through the accessors here.
//
// Life: open (InsertRecordHeader, InsertWord..., InsertRecord per record),
// then fixated once: norms computed, per-word text IDs dropped, arrays
// trimmed. Two stream formats:
//   memory format  records and field steps, read back whole; loading it
//                  gives a fixated store, which ResumeBuilding reopens for a
//                  module that was saved while open;
//   disk format    one block per record with everything the search needs
//                  precomputed, plus a table of block offsets; loading keeps
//                  only the offsets (4 bytes per record) and the stream
//                  accessors read a record's block when asked. A store
//                  loaded in this format counts as fixated.
// Memory-format accessors serve a store built or loaded in memory format,
// stream accessors one loaded in disk format.
//
// Invariants of a store in memory format: record i starts at the sum of the
// word counts of records 0 ... i-1; the word count is that sum over all
// records and equals the number of field steps; no record has more than 512
// words. Loading checks all of this, so that the memory accessors, which
// test only the record index they are given, stay inside the arrays.
//
// Thread safety: building, fixation, Save and Load need exclusive access.
// After fixation the memory accessors only read and may run in parallel; the
// stream accessors move the position of the stream they are given, so one
// stream serves one caller at a time.
#ifndef PELK_SORV2_STORAGE_DATA_STORE_H_
#define PELK_SORV2_STORAGE_DATA_STORE_H_

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "pelk/export.h"
#include "pelk/sorv2/storage/rec_item.h"
#include "pelk/sorv2/foundations/rw_index.h"

namespace Pelk::Sorv2 {

class FieldStore;
class Taker2Parameters;
class TextStore;

class PELK_SORV_API DataStore {
 public:
  // Version number that both formats carry.
  static constexpr uint32_t kVersion = 3;

  explicit DataStore(Taker2Parameters& params);
  DataStore(const DataStore&) = default;
  DataStore& operator=(const DataStore&) = delete;
  ~DataStore();

  // --- building: per record InsertRecordHeader, InsertWord..., InsertRecord

  // Starts a record with h's RecID (the other fields of h are not used).
  // Returns the record count + 1.
  uint32_t InsertRecordHeader(sRIHead& h);

  // Raises exactly what InsertWord(textID, fieldID) would raise, and
  // changes nothing: 518 for field ID 0, 517 for a field ID below the
  // previous word's, 515 for a rise above 127, BaseException 1 when the
  // word or record index does not fit an RWIndex_t. A caller that must
  // keep other stores consistent with this one checks first.
  void ValidateWord(uint32_t fieldID) const;

  // Appends a word to the record being built and returns its RWIndex_t.
  // Raises as ValidateWord, leaving the store unchanged.
  RWIndex_t InsertWord(uint32_t textID, uint32_t fieldID);

  // Closes the record being built; returns the new record count.
  uint32_t InsertRecord();

  // Computes the norms of every record (when both stores are given) and
  // freezes the store. Returns the number of records, or 0 when the store
  // was fixated already or holds no record. `flag` has no effect.
  // REQUIRES: fs and ts are the module's stores that the text IDs given to
  // InsertWord refer to. Raises 507, changing nothing, when words were
  // inserted after an earlier fixation (their text IDs are gone).
  int32_t Fixate(bool flag, FieldStore* fs, TextStore* ts);

  // Reopens a store that was loaded in memory format from a module saved
  // while still open (loading restored its records and record count):
  // restores, from the field store's occurrence lists, the text ID of every
  // word and clears the fixated flag, so that further records can be added
  // and Fixate computes the norms of all of them. Raises 508 for a store
  // loaded in disk format and 507, changing nothing, when the lists do not
  // name every word of the store exactly once.
  void ResumeBuilding(FieldStore* fs);

  // Raises 507 unless every occurrence that `fs` lists names a record of
  // this store and, in memory format, a word of that record. A loaded
  // module calls it once, so that searches can trust the lists.
  void CheckOccurrences(const FieldStore& fs) const;

  bool IsFixated() const { return m_fixated; }
  uint32_t GetSize() const { return m_wordCount; }
  uint32_t GetMaxWcount() const { return m_wordCount; }
  // Records inserted or loaded; the record index of the record being built.
  uint32_t GetRecordCount() const { return m_recordCount; }

  // --- memory-format accessors
  // REQUIRES: the store was built or loaded in memory format. A record index
  // beyond the store raises 8, and so does (BaseException 8 "[361]") a word
  // index beyond its record in GetAttributes.

  uint64_t GetRecordIDFromRWIndex(RWIndex_t rw) const;
  void GetAttributes(uint32_t rec, uint32_t word, sRIHead* head, uint32_t* fieldID,
                     uint32_t* pos) const;
  // fieldIDs and counts receive the field ID and the word count of each run
  // of equal field IDs, in word order; a record without words yields the
  // single run (0, 0). Returns the record ID.
  uint64_t GetFieldAttributes(uint32_t rec, std::vector<uint32_t>& fieldIDs,
                              std::vector<uint32_t>& counts, float& logLenNorm,
                              float& lenFreqNorm) const;
  // Hints that GetFieldAttributes reads record `rec` soon, for a caller
  // that walks many records: PrefetchRecord fetches its RecItem, and
  // PrefetchFieldSteps, which reads that RecItem, its field steps, so it
  // pays to call the first some records ahead of the second. A record
  // beyond the store is ignored.
  void PrefetchRecord(uint32_t rec) const {
    if (rec < m_records.size()) __builtin_prefetch(&m_records[rec]);
  }
  void PrefetchFieldSteps(uint32_t rec) const {
    if (rec < m_records.size()) __builtin_prefetch(&m_fieldSteps[m_records[rec].GetStartWordIndex()]);
  }
  // *out = the record; entries (when not null) = one entry per word.
  uint64_t InternalGetRecord(uint32_t rec, RecItem* out, std::vector<sRecDSEntry>* entries) const;

  // --- stream accessors (disk format)
  // REQUIRES: the store was loaded in disk format from `in`. Raise 1 without
  // a stream or offsets, 8 for a record index beyond the store, 502 for a
  // failed read (FileIOException 2004 for the two counts of a block, which
  // are read as stream primitives) and 507 for a block that cannot be a
  // record's.

  uint64_t GetRecordIDFromRWIndex(std::istream* in, RWIndex_t rw) const;
  // A word beyond the record raises BaseException 8 "[361]".
  void GetAttributes(std::istream* in, uint32_t rec, uint32_t word, sRIHead* head,
                     sRecDSEntry& e) const;
  void GetAttributes(std::istream* in, uint32_t rec, uint32_t word, sRIHead* head,
                     uint32_t* fieldID, uint32_t* pos) const;
  uint64_t GetFieldAttributes(std::istream* in, uint32_t rec, std::vector<uint32_t>& fieldIDs,
                              std::vector<uint32_t>& counts, float& logLenNorm,
                              float& lenFreqNorm) const;

  // --- persistence
  // The disk format fixates the store first. Saving a store that was loaded
  // in disk format raises 507 (it holds no records to write).
  void Save(std::ostream* out, bool diskMode, FieldStore* fs, TextStore* ts);
  // Replaces the store's contents; a failed load leaves the store as it was.
  void Load(std::istream* in, bool diskMode);

 private:
  void SaveInMemoryMode(std::ostream* out);
  void SaveInDiskMode(std::ostream* out, FieldStore* fs, TextStore* ts);
  void LoadInMemoryMode(std::istream* in);
  void LoadInDiskMode(std::istream* in);

  void ClearCurrentRecord();
  const RecItem& RecordAt(uint32_t rec) const;
  // Field step of a word with `fieldID` after the current field ID; raises
  // as ValidateWord.
  uint8_t CheckedStep(uint32_t fieldID) const;
  // Positions `in` at the block of record `rec`; raises as the stream
  // accessors do.
  void SeekRecord(std::istream* in, uint32_t rec) const;
  // Reads the header and word count at the start of a record block.
  int32_t ReadBlockHead(std::istream* in, RecItem* head) const;

  Taker2Parameters& m_params;
  uint32_t m_recordCount = 0;
  uint32_t m_wordCount = 0;
  std::vector<RecItem> m_records;       // memory format
  std::vector<uint8_t> m_fieldSteps;    // memory format: one per word
  std::vector<uint32_t> m_textIDs;      // one per word, until fixation
  int64_t m_basePos = 0;                // disk format: where the blocks begin
  std::vector<uint32_t> m_recordOffsets;  // disk format: block offsets from m_basePos
  sRIHead m_currentHeader;
  uint32_t m_currentWordIndex = 0;
  uint32_t m_currentFieldID = 0;
  std::vector<uint32_t> m_currentTextIDs;
  std::vector<uint8_t> m_currentSteps;
  bool m_fixated = false;
  bool m_diskLoaded = false;  // loaded in disk format: no records in memory
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_DATA_STORE_H_
