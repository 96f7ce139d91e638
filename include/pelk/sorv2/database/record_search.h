// RecordSearch: the record database a host creates and talks to.
//
// A database is a sequence of modules (Maestro) that share one set of build
// parameters. Insertions go to the active module: the last one, when it is
// in memory and not fixed. A module that reports itself full after a
// completed record is fixated and the next insertion opens a new module.
//
// In memory mode all modules stay in memory and Save writes them into the
// database stream. In disk mode (DiskMode of the parameters) the database
// has a project path; a closed module is written to its own module file
// beside the project file and dropped from memory (its entry in m_modules
// becomes null); a loaded database holds its modules as disk-based modules.
//
// Ownership: created by a Create function with one reference, destroyed by
// the last Release. The database owns its modules; every module holds a
// pointer to m_params. A database is not copied.
//
// Thread safety: any number of threads may search one database at once
// (SearchForRecord), in memory and in disk mode, with results identical to
// searching one query after the other; a search of several modules runs
// them in parallel on the library's shared work pool, whose workers never
// outnumber the cores. Insertion, parameter changes, fixation and saving
// need the database to themselves: started while a search runs (or a
// search started while one of them runs) they raise SorvException 522 and
// change nothing. The getters of counts and settings are not synchronised
// with changes.
#ifndef PELK_SORV2_DATABASE_RECORD_SEARCH_H_
#define PELK_SORV2_DATABASE_RECORD_SEARCH_H_

#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/export.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/foundations/tasks.h"
#include "pelk/sorv2/module/maestro.h"

namespace Pelk {
class SorvQuery;
}

namespace Pelk::Sorv2 {

class ResultsStore;
class Vocabulary;

// The parameters of one module-search task of a database search.
struct TaskParams {
  uint32_t moduleIndex;
  SorvQuery* query;  // not owned
};

class PELK_SORV_API RecordSearch : public TaskAction<TaskParams, ResultsStore*>,
                                   public RefCounter {
 public:
  // An empty in-memory database with default parameters.
  static RecordSearch* Create(bool log, const std::string& logFolder);
  // A database loaded from the database stream at the position of `in`.
  static RecordSearch* Create(std::istream* in, bool log, const std::string& logFolder);
  // A project database at `path`: opened from its file when `open` is true,
  // otherwise empty. `diskMode` sets DiskMode and the five store flags.
  static RecordSearch* Create(const std::string& path, bool diskMode, bool open, bool log,
                              const std::string& logFolder);
  // The project database at `path`, opened from its file like
  // Create(path, diskMode, true, ...) but needing only read access to it:
  // a database that is only searched may live on read-only storage.
  static RecordSearch* Open(const std::string& path, bool diskMode, bool log,
                            const std::string& logFolder);

  RecordSearch(const RecordSearch&) = delete;
  RecordSearch& operator=(const RecordSearch&) = delete;

  // --- building (per record: InsertRecordHead, InsertItem..., InsertRecord)
  void InsertRecordHead(uint64_t recID);
  // Raises 509 when the active module is disk-based. Returns the running
  // total of words.
  uint32_t InsertItem(const std::u16string& word, uint32_t fieldID, eStrType type, bool flag);
  // Completes the record; closes the active module when it is full.
  // Returns the running total of records.
  uint32_t InsertRecord();
  // Fixates the active module; in disk mode writes it to its module file
  // and drops it from memory.
  void FixateActive();

  // --- modules and counts
  uint64_t GetModuleCount() const { return m_modules.size(); }
  // For m in 1..GetModuleCount(), the counter of module m; 0 beyond; for
  // m == 0 the sum over all modules in memory, also kept as running total.
  uint32_t GetWcount(uint32_t m);
  uint32_t GetRecCount(uint32_t m);
  uint32_t GetTextCount(uint32_t m);
  uint32_t GetACECount(uint32_t m);
  // The module file name of module index i; raises 8 when i is not below
  // the module count.
  std::string GetFilename(uint64_t i) const;

  // --- settings
  void SetToDictionary();
  bool GetIsDictionary() const { return m_params.GetIsDictionary(); }
  bool GetDiskMode() const { return m_params.GetDiskMode(); }
  void GetModuleSizePrms(uint32_t* minHashTable, uint32_t* maxACEStore,
                         uint32_t* maxTextStore) const;
  // minHashTable must lie in 1 .. Taker2Parameters::kMaxMinHashTable
  // (error 1 otherwise, nothing changed); the two limits take any value.
  void SetModuleSizePrms(uint32_t minHashTable, uint32_t maxACEStore, uint32_t maxTextStore);
  static eStrType GetStrType(const std::u16string& s, uint32_t minLen);
  // Changes nothing.
  void Reevaluate(SorvQuery* query, ResultsStore* results);

  // --- persistence
  // Writes the database stream; in memory mode it carries every module.
  void Save(std::ostream* out);
  // Writes the database stream to `filename` through a temporary file in
  // the same folder that replaces the target only when complete.
  void Save(const std::string& filename);
  // Without this overload a string literal would pick Save(bool).
  void Save(const char* filename) { Save(std::string(filename)); }
  // Saves to the project path; raises 3 when there is none. `flag` is not
  // used.
  void Save(bool flag);
  // A file save also writes, after the database stream, the checksum of
  // every module file and the host's data below, and ends with a checksum
  // trailer; loading a project file verifies all of it. A disk-mode
  // database created over an existing project writes its module files under
  // names of its own, and saving it to the project path removes the old
  // project's module files only after the new project file replaced the old
  // one: a save interrupted at any point leaves the old project or the new
  // one, never a mix of both. A file that exists but may not be written
  // raises FileIOException 2001 naming it, before anything is written.
  //
  // Bytes the host keeps with the database (for instance what belongs to
  // the project beside it); kept in project files only, not in streams.
  void SetHostData(const std::string& data) { m_hostData = data; }
  const std::string& GetHostData() const { return m_hostData; }
  // The host data of the project file at `path`, read without loading its
  // modules or verifying its checksum (which loading does; empty for a file
  // without). Raises FileIOException 2004 for a file that cannot be read
  // and SorvException 507 for a section that is not one, each naming the
  // file.
  static std::string ReadHostData(const std::string& path);

  // --- search (database/parallel_search.cc)
  ResultsStore* SearchForRecord(SorvQuery* query);
  ResultsStore* Action(TaskParams p) override;

 protected:
  RecordSearch();
  RecordSearch(bool log, const std::string& logFolder);
  ~RecordSearch() override;

  void Load(std::istream* in);
  void Load(const std::string& filename);
  // The two halves of Load: the header up to the module count, which it
  // returns, and the modules.
  uint32_t LoadHeader(std::istream* in);
  void LoadModules(std::istream* in, uint32_t count);
  void Init();
  uint32_t GetActiveModuleIndex();
  uint32_t CreateNewActiveModule();

 private:
  void SetupProjectPath(const std::string& path);
  std::string CreateModuleFilename(uint64_t n) const;
  std::string ChangeModuleFilename(uint64_t n, uint32_t k) const;
  // The active module, created when needed; raises 509 when it is
  // disk-based.
  Maestro& ActiveModuleForInsertion();

  // Disk mode: writes every fixed module held in memory to its module file
  // and drops it from memory.
  void WriteClosedModules();
  // Disk mode: opens every module that lives only in its file; the first
  // search does it, the searches that run with it wait for it.
  void OpenFileModules();
  // The vocabulary of the modules, built by the first search that asks
  // (null: the modules do not qualify, see Vocabulary::Build); every change
  // drops it.
  std::shared_ptr<const Vocabulary> SearchVocabulary();
  void DropVocabulary();

  // The counters of one module, kept for a module that lives only in its
  // file (disk mode, entry null) so that counts cover the whole database.
  struct ModuleCounts {
    uint32_t words = 0;
    uint32_t records = 0;
    uint32_t primary = 0;
    uint32_t ace = 0;
  };
  ModuleCounts CountsOf(size_t index) const;
  // Counter of module m (1-based), 0 beyond the last; for m == 0 the sum
  // over all modules, also stored into *total.
  uint32_t Count(uint32_t m, uint32_t ModuleCounts::*counter, uint32_t* total);

  uint32_t m_totalACE;
  uint32_t m_totalWords;
  uint32_t m_totalText;
  uint32_t m_totalPrimary;
  uint32_t m_totalRecords;
  Taker2Parameters m_params;  // shared by pointer with every module
  std::vector<std::unique_ptr<Maestro>> m_modules;  // null: module only in its file
  std::string m_projectFolder;  // ends with '/'
  std::string m_projectName;
  std::string m_projectPath;
  bool m_logEnabled;
  std::string m_logFolder;
  std::vector<ModuleCounts> m_fileOnlyCounts;  // by module index, for null entries
  std::mutex m_openMutex;  // guards filling null entries of m_modules in a search
  std::mutex m_vocabularyMutex;  // guards the two below
  std::shared_ptr<const Vocabulary> m_vocabulary;
  bool m_vocabularyBuilt = false;  // since the last change
  // Searches and changes running now (see database/exclusive_use.h).
  std::atomic<uint32_t> m_runningSearches{0};
  std::atomic<uint32_t> m_runningChanges{0};
  // Disk mode: the names of this database's module files (0 or 1, see
  // database/project_extension.h) and the checksum of each module file
  // written or loaded, by module index.
  uint32_t m_moduleGeneration = 0;
  std::vector<uint32_t> m_moduleChecksums;
  std::string m_hostData;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_DATABASE_RECORD_SEARCH_H_
