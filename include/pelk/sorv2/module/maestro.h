// Maestro: one module of a record database.
//
// A module owns one instance of each store (text store, key hash table,
// field store, approximate index, record data store). It is in one of three
// situations:
//   open        built in memory, receiving records and words;
//   fixed       fixated (compact, read-only); it takes no more words;
//   disk-based  constructed from a module file that it keeps open, so that
//               stores loaded in disk mode read their contents on demand;
//               it takes no words either.
// A module never reopens once it is fixed.
//
// Invariants of an open module: m_textCount == m_primaryCount == number of
// strings in the text store; text IDs are dense from 0; every stored string
// is in the key hash table under exactly one key, has exactly one occurrence
// list in the field store, and every inserted word has one RWIndex_t in the
// data store. A word that the stores refuse leaves all of this unchanged.
//
// Ownership: the module owns its stores and, when disk-based, its module
// file. m_params points to the database's parameters, shared by all modules
// of a database; the database owns it and outlives its modules.
//
// Thread safety: building (InsertRecordHead, InsertItem, InsertRecord,
// Fixate, Save) is single-threaded and excludes searches. A module that is
// not being built may be searched (SearchForRecord, QueryFrequencies,
// Action) from any number of threads at once, in memory and disk-based:
// searches read the stores through a const view, read a module file
// through positional reads of their own, and build the search state once;
// the log is written under m_logMutex.
#ifndef PELK_SORV2_MODULE_MAESTRO_H_
#define PELK_SORV2_MODULE_MAESTRO_H_

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "pelk/export.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/foundations/tasks.h"
#include "pelk/sorv2/module/maestro_task_params.h"
#include "pelk/sorv2/module/query_item_freq.h"  // diagnostics

namespace Pelk {
class SorvQuery;
}

namespace Pelk::Sorv2 {

class ACE;
class DataStore;
class FieldStore;
class HashVTable;
class PositionalFile;
class LogFileLock;
class ResultsStore;
class SearchState;
class StringHash;
class TextStore;
class TopScores;
class VocabularyMatches;
struct ModuleView;

class PELK_SORV_API Maestro : public TaskAction<MaestroTaskParams, ResultsStore*> {
 public:
  // Number of entries of each field-weight table (indexed by field ID).
  static constexpr uint32_t kFieldWeightCount = 1024;

  // Hashes every word string of every module.
  static const StringHash s_StringHashFt;

  // A new open module with number `moduleID`.
  Maestro(Taker2Parameters& params, uint32_t moduleID, bool log, const std::string& logFolder);
  // A disk-based module read from the module file `filename`, which it
  // keeps open.
  Maestro(Taker2Parameters& params, const std::string& filename, bool log,
          const std::string& logFolder);
  // An in-memory module read from the module stream at the current position
  // of `in`; fixed or open as it was saved.
  Maestro(Taker2Parameters& params, std::istream* in, bool log, const std::string& logFolder);
  ~Maestro() override;

  Maestro(const Maestro&) = delete;
  Maestro& operator=(const Maestro&) = delete;

  // --- building (per record: InsertRecordHead, InsertItem..., InsertRecord)
  // A fixed or disk-based module ignores all three.
  void InsertRecordHead(uint64_t recID);
  // Enters one word; type 0 lets the module classify it. Returns the word
  // count afterwards. A word refused by the data store (515, 517, 518,
  // word-index limit) raises and leaves the module unchanged. `flag` is not
  // used.
  uint32_t InsertItem(const std::u16string& word, uint32_t fieldID, eStrType type, bool flag);
  // Completes the record; returns the record count.
  uint32_t InsertRecord();
  // True when the module should take no further record.
  bool MustCloseModule() const;
  // Makes every store compact and read-only. A second call does nothing.
  void Fixate();

  // --- persistence
  // Writes the module stream. Leaves the key hash table in its fixed form.
  void Save(std::ostream* out);
  // Writes the module stream to `filename` through a temporary file in the
  // same folder that replaces the target only when complete.
  void Save(const std::string& filename);
  std::string GetModFilename() const { return m_modFilename; }
  // The CRC-32C of the module file's contents (without its trailer), as
  // the module last wrote or loaded it; 0 for a module of neither.
  uint32_t GetFileChecksum() const { return m_fileChecksum; }

  // Set the five store disk-mode flags of the shared parameters (they
  // affect every module of the database, for stores loaded afterwards).
  void SetDiskMode();
  void SetRAMMode();

  // --- accessors
  uint32_t GetModuleID() const { return m_moduleID; }
  void SetModuleID(uint32_t moduleID) { m_moduleID = moduleID; }
  bool IsFixed() const { return m_fixed != 0; }
  bool IsDiskBased() const { return m_file != nullptr; }
  std::istream* GetFilePointer() const;
  uint32_t GetWcount() const { return m_wCount; }
  uint32_t GetTextCount() const { return m_textCount; }
  uint32_t GetRecCount() const { return m_recCount; }
  uint32_t GetPrimaryCount() const { return m_primaryCount; }
  uint32_t GetACECount() const { return m_aceCount; }
  uint32_t GetActualQueryCount() const { return m_actualQueryCount; }
  uint32_t GetInsertCollisions() const { return m_insertCollisions; }
  uint32_t GetSearchCollisions() const { return m_searchCollisions; }

  // --- search (module/maestro_search.cc hands it to ModuleSearch)
  // The records of this module that match `query`, scored and trimmed to
  // the query's threshold and maximum count. The caller owns the one
  // reference of the returned store. The query is not changed. A query of
  // several words whose frequent words would bring in much of a large module
  // is searched in two steps, rare words first.
  ResultsStore* SearchForRecord(SorvQuery* query);
  // The search of a database's module, counting its results into the best
  // scores that the module searches of one database search share (null:
  // none): the store may lack records below their floor, which the merge
  // of the modules' stores to the query's maximum count drops anyway.
  ResultsStore* SearchForRecord(SorvQuery* query, TopScores* sharedFloor);
  // The same with the query's words matched once for all modules of the
  // database (null: by this module alone), this module being the one of
  // index `moduleIndex` among them; the results are the same.
  ResultsStore* SearchForRecord(SorvQuery* query, TopScores* sharedFloor,
                                const VocabularyMatches* vocabulary, size_t moduleIndex);
  // What a search reads of this module.
  ModuleView View() const;
  // Per query word, the number of occurrences of its exact and (unverified)
  // approximate matches in this module; numeric variants are not counted.
  void QueryFrequencies(SorvQuery* query, std::vector<uint32_t>& freq) const;
  // Body of one record-evaluation task of a module search; a disk-based
  // module is read through a stream of the task's own.
  ResultsStore* Action(MaestroTaskParams p) override;

  // --- diagnostics (module/maestro_diagnostics.cc)
  // Text dumps for inspection, never used by the library itself. Both write
  // "Sorv2_Results_Module_<module number>.txt" in the dump folder, in UTF-8:
  // DumpQueryToFile creates or empties the file and
  // DumpResultsStoreFromModuleToFile appends to it, so calling them in this
  // order gives the query followed by its results. A file that cannot be
  // opened is not written. They take no lock, and every module with the same
  // number shares the file: one thread at a time.
  //
  // One line per entry of `freqs`: the query word it names with its field
  // ID, weight, type and the entry's frequencies. Raises BaseException 1 for
  // a null query and 8 for an entry whose QueryIndex is not a word of the
  // query, both before the file is touched.
  void DumpQueryToFile(std::vector<QueryItemFreq>& freqs, SorvQuery* query) const;
  // One line per record of `results`, in the store's order: record ID and
  // score. Raises BaseException 1 for a null store.
  void DumpResultsStoreFromModuleToFile(ResultsStore* results) const;
  // The dump folder of every module of the process. An empty folder (the
  // start value) stands for the system's temporary folder.
  static void SetDumpFolder(const std::string& folder);
  // The folder the dumps go to now (never empty).
  static std::string GetDumpFolder();
  // --- end of diagnostics

 private:
  // Makes the approximate index of an open module searchable (fixates it)
  // once, however many searches start at the same time.
  void PrepareSearch();

  void InitDefaults();
  void InitObjects();
  void Load(std::istream* in);
  // Raises 507 unless every stored string is found through its key.
  void RequireEveryStringFound() const;
  void OpenLog(const std::string& logFolder);
  // FindStoredWord (module/word_lookup.h) over this module's tables, as
  // text ID + 1, or 0 when the word is not stored; `key` is then the key
  // under which it is stored, or the first free key of the probe.
  uint32_t GetItemIDfromHashkeyInTextstore(uint32_t& key, const char16_t* word) const;

  Taker2Parameters* m_params;  // not owned; shared by the database's modules
  uint32_t m_moduleID;
  uint8_t m_fixed;
  std::string m_modFilename;
  uint32_t m_fileChecksum = 0;
  std::unique_ptr<std::ifstream> m_file;  // set only in a disk-based module
  std::unique_ptr<PositionalFile> m_positional;  // the same file, for searches
  uint32_t m_wCount;
  uint32_t m_textCount;
  uint32_t m_recCount;
  uint32_t m_primaryCount;
  uint32_t m_aceCount;
  uint32_t m_actualQueryCount;
  uint32_t m_insertCollisions;
  uint32_t m_searchCollisions;
  std::unique_ptr<TextStore> m_textStore;
  std::unique_ptr<HashVTable> m_hashVTable;
  std::unique_ptr<FieldStore> m_fieldStore;
  std::unique_ptr<ACE> m_ace;  // created with the first string it takes
  std::unique_ptr<DataStore> m_dataStore;
  float m_fieldWeights[kFieldWeightCount];
  float m_fieldWeights2[kFieldWeightCount];  // stored with the module, read by nothing
  bool m_logEnabled;
  // The log is not part of the module's logical state: searches, which only
  // read the module, append to it under the mutex.
  mutable std::mutex m_logMutex;  // guards m_log
  std::string m_logPath;
  mutable std::ofstream m_log;
  // Held while the log is open, so that no other module with the same
  // number (another database logging into the same folder) takes the file.
  std::unique_ptr<LogFileLock> m_logLock;

  // Built by the searches on first use, each part once.
  std::unique_ptr<SearchState> m_searchState;
  std::mutex m_prepareMutex;  // guards fixating m_ace of an open module
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MODULE_MAESTRO_H_
