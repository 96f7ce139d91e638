// RecordSearch: creation, routing of insertions to the active module,
// closing full modules, counts and settings.

#include "pelk/sorv2/database/record_search.h"

#include <unistd.h>

#include <new>

#include "database/exclusive_use.h"
#include "module/vocabulary.h"
#include "database/project_extension.h"
#include "pelk/base.h"
#include "pelk/ref.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/paths.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

namespace {

// Makes a database with `make` and sets it up (loading it, for instance)
// with `setup`, where running out of memory raises the library's error;
// hands it to the caller with its one reference, or destroys it when its
// set-up failed.
template <typename Make, typename Setup>
RecordSearch* Publish(Make make, Setup setup) {
  RecordSearch* db = OrOutOfMemory(make);
  db->AddRefCount();
  // If setup raises, the owner's destructor drops the one reference and so destroys the database;
  // release gives that reference up to the caller.
  Ref<RecordSearch> owner(db);
  OrOutOfMemory([&] { setup(db); });
  return owner.release();
}

}  // namespace

RecordSearch::RecordSearch() : RecordSearch(false, std::string()) {}

RecordSearch::RecordSearch(bool log, const std::string& logFolder)
    : m_totalACE(0),
      m_totalWords(0),
      m_totalText(0),
      m_totalPrimary(0),
      m_totalRecords(0),
      m_logEnabled(log),
      m_logFolder(logFolder) {}

RecordSearch::~RecordSearch() = default;

void RecordSearch::DropVocabulary() {
  // Vocabulary and flag change together under the mutex, so a thread holding it does not find the
  // flag still set for a vocabulary dropped here.
  std::lock_guard<std::mutex> lock(m_vocabularyMutex);
  m_vocabulary.reset();
  m_vocabularyBuilt = false;
}

RecordSearch* RecordSearch::Create(bool log, const std::string& logFolder) {
  return Publish([&] { return new RecordSearch(log, logFolder); }, [](RecordSearch*) {});
}

RecordSearch* RecordSearch::Create(std::istream* in, bool log, const std::string& logFolder) {
  return Publish([&] { return new RecordSearch(log, logFolder); },
                 [in](RecordSearch* d) { d->Load(in); });
}

RecordSearch* RecordSearch::Create(const std::string& path, bool diskMode, bool open, bool log,
                                   const std::string& logFolder) {
  return Publish([&] { return new RecordSearch(log, logFolder); }, [&](RecordSearch* d) {
    // Set before loading, because Load keeps this mode and uses it to choose between module
    // streams inside the project file and separate module files.
    d->m_params.SetDiskMode(diskMode);
    if (path.empty()) throw BaseException(eErrInvalidFilePath);
    const bool present = ::access(path.c_str(), R_OK | W_OK) == 0;
    if (open && !present) throw SorvException(eErrInvalidFilePath, path);
    d->SetupProjectPath(path);
    if (open) {
      d->Load(path);
    } else if (diskMode && ::access(path.c_str(), F_OK) == 0) {
      // Rebuilt over an existing project: new module files under the names
      // that project does not use.
      d->m_moduleGeneration = 1 - CommittedGeneration(path);
    }
  });
}

// Read access is enough here, while Create also asks for write access when it opens a project.
// Load sets up the project path itself.
RecordSearch* RecordSearch::Open(const std::string& path, bool diskMode, bool log,
                                 const std::string& logFolder) {
  return Publish([&] { return new RecordSearch(log, logFolder); }, [&](RecordSearch* d) {
    d->m_params.SetDiskMode(diskMode);
    if (path.empty()) throw BaseException(eErrInvalidFilePath);
    if (::access(path.c_str(), R_OK) != 0) throw SorvException(eErrInvalidFilePath, path);
    d->Load(path);
  });
}

// Empties the modules and the totals together; parameters, project path, module generation and
// host data stay.
void RecordSearch::Init() {
  m_totalACE = 0;
  m_totalWords = 0;
  m_totalText = 0;
  m_totalPrimary = 0;
  m_totalRecords = 0;
  m_modules.clear();
  m_fileOnlyCounts.clear();
  m_moduleChecksums.clear();
}

void RecordSearch::SetupProjectPath(const std::string& path) {
  if (path.empty()) throw BaseException(eErrInvalidFilePath);
  // Split before any member is assigned, so a path that raises leaves the former project path in
  // place.
  ProjectPathParts parts = SplitProjectPath(path);  // raises 3 without a '/'
  m_projectPath = path;
  m_projectFolder = parts.folder;
  m_projectName = parts.name;
}

// --- building ---------------------------------------------------------------

uint32_t RecordSearch::GetActiveModuleIndex() {
  uint32_t index;
  // Only the last module can take insertions. A null last entry is a module already written to its
  // file and released, so it also leads to a new one.
  if (!m_modules.empty() && m_modules.back() && !m_modules.back()->IsFixed()) {
    index = static_cast<uint32_t>(m_modules.size() - 1);
  } else {
    index = CreateNewActiveModule();
  }
  if (index >= m_modules.size() || !m_modules[index]) throw SorvException(eErrIndexOutOfRange);
  return index;
}

uint32_t RecordSearch::CreateNewActiveModule() {
  if (!m_modules.empty() && m_modules.back() && !m_modules.back()->IsFixed()) {
    return static_cast<uint32_t>(m_modules.size() - 1);
  }
  // Indexes start at 0 and module numbers at 1: after two closed modules the new one gets index 2
  // and number 3.
  const auto count = static_cast<uint32_t>(m_modules.size());
  OrOutOfMemory([&] {
    m_modules.push_back(std::make_unique<Maestro>(m_params, count + 1, m_logEnabled, m_logFolder));
  });
  return count;
}

Maestro& RecordSearch::ActiveModuleForInsertion() {
  Maestro& module = *m_modules[GetActiveModuleIndex()];
  if (module.IsDiskBased()) throw SorvException(SorvException::InconsistentLoading);
  return module;
}

// Building allocates in every store of the module; running out of memory
// anywhere in it raises the library's error.
void RecordSearch::InsertRecordHead(uint64_t recID) {
  const UseScope change(m_runningChanges, m_runningSearches);
  DropVocabulary();
  OrOutOfMemory([&] { ActiveModuleForInsertion().InsertRecordHead(recID); });
}

uint32_t RecordSearch::InsertItem(const std::u16string& word, uint32_t fieldID, eStrType type,
                                  bool flag) {
  const UseScope change(m_runningChanges, m_runningSearches);
  DropVocabulary();
  OrOutOfMemory([&] { ActiveModuleForInsertion().InsertItem(word, fieldID, type, flag); });
  // Counted after the insertion returns, so one that raises leaves the total unchanged.
  return ++m_totalWords;
}

uint32_t RecordSearch::InsertRecord() {
  const UseScope change(m_runningChanges, m_runningSearches);
  DropVocabulary();
  Maestro& module = ActiveModuleForInsertion();
  OrOutOfMemory([&] { module.InsertRecord(); });
  ++m_totalRecords;
  // The test comes after the record has gone in, so closing the module here does not divide that
  // record between two modules.
  if (module.MustCloseModule()) {
    // In disk mode this frees the Maestro that the local reference points to, so the reference
    // must not be used from here on.
    FixateActive();
    CreateNewActiveModule();
  }
  return m_totalRecords;
}

void RecordSearch::FixateActive() {
  // InsertRecord and the stream form of Save already hold a scope when they call this, so UseScope
  // has to admit nested changes.
  const UseScope change(m_runningChanges, m_runningSearches);
  DropVocabulary();
  if (m_modules.empty() || !m_modules.back()) return;
  Maestro& module = *m_modules.back();
  if (module.IsDiskBased()) return;
  // In disk mode a fixed module gets this far when an earlier write of its file failed. Its
  // strings are already in the totals, so it goes straight to the writing below.
  if (!module.IsFixed()) {
    // Words and records are counted as they are inserted; the string
    // totals grow by the closed module's strings.
    m_totalACE += module.GetACECount();
    m_totalPrimary += module.GetPrimaryCount();
    m_totalText += module.GetTextCount();
    OrOutOfMemory([&] { module.Fixate(); });
  }
  if (GetDiskMode()) OrOutOfMemory([this] { WriteClosedModules(); });
}

void RecordSearch::WriteClosedModules() {
  // Only a module whose file could not be written earlier is still held
  // here besides the one just closed; it is written again, so that no
  // module counted by the project lacks its file.
  m_fileOnlyCounts.resize(m_modules.size());
  for (size_t i = 0; i < m_modules.size(); ++i) {
    Maestro* module = m_modules[i].get();
    if (!module || module->IsDiskBased() || !module->IsFixed()) continue;
    // The order matters: the file is written first, then its checksum and counts are kept, and
    // only then is the module released. When Save raises, the module is still held and a later
    // call can write it. Index 2 goes to the file name with number 3.
    module->Save(CreateModuleFilename(i + 1));
    m_moduleChecksums.resize(m_modules.size());
    m_moduleChecksums[i] = module->GetFileChecksum();
    m_fileOnlyCounts[i] = ModuleCounts{module->GetWcount(), module->GetRecCount(),
                                       module->GetPrimaryCount(), module->GetACECount()};
    // The entry stays as null so that later modules keep their numbers; saving the project and
    // CountsOf then use the kept checksum and counts.
    m_modules[i].reset();
  }
}

// --- modules and counts -----------------------------------------------------

RecordSearch::ModuleCounts RecordSearch::CountsOf(size_t index) const {
  if (const Maestro* module = m_modules[index].get()) {
    return ModuleCounts{module->GetWcount(), module->GetRecCount(), module->GetPrimaryCount(),
                        module->GetACECount()};
  }
  return index < m_fileOnlyCounts.size() ? m_fileOnlyCounts[index] : ModuleCounts{};
}

// m starts at 1, and 0 asks for the whole database: with three modules, 3 reads index 2 and 4
// returns 0. counter selects the field of ModuleCounts to read. Only the whole-database call
// writes *total, replacing the running total with the fresh sum.
uint32_t RecordSearch::Count(uint32_t m, uint32_t ModuleCounts::*counter, uint32_t* total) {
  if (m > m_modules.size()) return 0;
  if (m > 0) return CountsOf(m - 1).*counter;
  uint32_t sum = 0;
  for (size_t i = 0; i < m_modules.size(); ++i) sum += CountsOf(i).*counter;
  *total = sum;
  return sum;
}

uint32_t RecordSearch::GetWcount(uint32_t m) {
  return Count(m, &ModuleCounts::words, &m_totalWords);
}

uint32_t RecordSearch::GetRecCount(uint32_t m) {
  return Count(m, &ModuleCounts::records, &m_totalRecords);
}

uint32_t RecordSearch::GetTextCount(uint32_t m) {
  return Count(m, &ModuleCounts::primary, &m_totalText);
}

uint32_t RecordSearch::GetACECount(uint32_t m) {
  return Count(m, &ModuleCounts::ace, &m_totalACE);
}

// i starts at 0 here, unlike the m of the count methods, so 0 names module 1.
std::string RecordSearch::GetFilename(uint64_t i) const {
  if (i >= m_modules.size()) throw SorvException(eErrIndexOutOfRange);
  // A module that lives only in its file was saved under its own name.
  if (!m_modules[i]) return CreateModuleFilename(i + 1);
  return m_modules[i]->GetModFilename();
}

// --- settings ---------------------------------------------------------------

void RecordSearch::GetModuleSizePrms(uint32_t* minHashTable, uint32_t* maxACEStore,
                                     uint32_t* maxTextStore) const {
  *minHashTable = m_params.GetMinHashTable();
  *maxACEStore = m_params.GetMaxACEStore();
  *maxTextStore = m_params.GetMaxTextStore();
}

void RecordSearch::SetModuleSizePrms(uint32_t minHashTable, uint32_t maxACEStore,
                                     uint32_t maxTextStore) {
  // Checked before the scope opens, so a refused value changes no parameter and keeps the
  // vocabulary.
  if (minHashTable == 0 || minHashTable > Taker2Parameters::kMaxMinHashTable) {
    throw SorvException(eErrInvalidArgument, "minHashTable must lie in 1 .. 16777216");
  }
  const UseScope change(m_runningChanges, m_runningSearches);
  DropVocabulary();
  m_params.SetMinHashTable(minHashTable);
  m_params.SetMaxACEStore(maxACEStore);
  m_params.SetMaxTextStore(maxTextStore);
}

void RecordSearch::SetToDictionary() {
  const UseScope change(m_runningChanges, m_runningSearches);
  DropVocabulary();
  m_params.SetIsDictionary(true);
}

eStrType RecordSearch::GetStrType(const std::u16string& s, uint32_t minLen) {
  // The qualified name reaches the free function; unqualified, it would find this member and call
  // itself.
  return Pelk::Sorv2::GetStrType(s, minLen);
}

void RecordSearch::Reevaluate(SorvQuery*, ResultsStore*) {}

}  // namespace Pelk::Sorv2
