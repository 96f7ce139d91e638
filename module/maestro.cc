// Maestro: construction, destruction and the module log.

#include "pelk/sorv2/module/maestro.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <new>

#include "foundations/positional_file.h"
#include "module/search_state.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/checksum.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/paths.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/storage/data_store.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/string_hash.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {

namespace {

// Slots of the key hash table that a loading constructor starts with. The
// table is replaced by the stored one; its size must not come from the
// loaded parameters, which a damaged stream can make absurd.
constexpr uint32_t kLoadingHashTableSize = 100;

std::unique_ptr<HashVTable> PlaceholderHashTable() {
  return OrOutOfMemory([] { return std::make_unique<HashVTable>(kLoadingHashTableSize); });
}

}  // namespace

// An exclusive lock on a log file, taken without waiting; the file stays
// open (and locked) as long as the object lives. Locks of one process
// exclude each other too, as each holds its own open file.
class LogFileLock {
 public:
  static std::unique_ptr<LogFileLock> TryTake(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<LogFileLock>(new LogFileLock(fd));
  }
  ~LogFileLock() { ::close(m_fd); }
  LogFileLock(const LogFileLock&) = delete;
  LogFileLock& operator=(const LogFileLock&) = delete;

 private:
  explicit LogFileLock(int fd) : m_fd(fd) {}
  int m_fd;
};

const StringHash Maestro::s_StringHashFt;

Maestro::Maestro(Taker2Parameters& params, uint32_t moduleID, bool log,
                 const std::string& logFolder)
    : m_params(&params) {
  InitDefaults();
  InitObjects();
  m_moduleID = moduleID;
  if (log) OpenLog(logFolder);
}

Maestro::Maestro(Taker2Parameters& params, const std::string& filename, bool log,
                 const std::string& logFolder)
    : m_params(&params) {
  InitDefaults();
  m_hashVTable = PlaceholderHashTable();
  InitObjects();
  m_modFilename = filename;
  auto file = std::make_unique<std::ifstream>(filename, std::ios::binary);
  if (!file->is_open()) throw FileIOException(eErrFileRead, filename, filename);
  m_file = std::move(file);
  m_positional = std::make_unique<PositionalFile>(filename);
  const CheckedFile checked = VerifyFileChecksum(*m_file, filename);
  Load(m_file.get());
  RequireContentEnd(*m_file, checked, filename);
  m_fileChecksum = checked.crc;
  if (log) OpenLog(logFolder);
}

Maestro::Maestro(Taker2Parameters& params, std::istream* in, bool log,
                 const std::string& logFolder)
    : m_params(&params) {
  InitDefaults();
  m_hashVTable = PlaceholderHashTable();
  InitObjects();
  Load(in);
  if (log) OpenLog(logFolder);
}

// m_file is declared before the stores, so the stores, which may still
// refer to it, are destroyed first.
Maestro::~Maestro() = default;

void Maestro::InitDefaults() {
  m_moduleID = 0;
  m_fixed = 0;
  m_wCount = 0;
  m_textCount = 0;
  m_recCount = 0;
  m_primaryCount = 0;
  m_aceCount = 0;
  m_actualQueryCount = 0;
  m_insertCollisions = 0;
  m_searchCollisions = 0;
  // Field IDs up to 254 weigh 1; 255 marks a field that dominates; field
  // IDs above it take no part in scoring.
  for (uint32_t i = 0; i < kFieldWeightCount; ++i) {
    float w = i < 255 ? 1.0f : (i == 255 ? 254.0f : 0.0f);
    m_fieldWeights[i] = w;
    m_fieldWeights2[i] = w;
  }
  m_logEnabled = false;
  m_searchState = std::make_unique<SearchState>();
}

void Maestro::InitObjects() {
  OrOutOfMemory([this] {
    if (!m_textStore) m_textStore = std::make_unique<TextStore>();
    if (!m_hashVTable) m_hashVTable = std::make_unique<HashVTable>(m_params->GetMinHashTable());
    if (!m_fieldStore) m_fieldStore = std::make_unique<FieldStore>(m_params->GetMinHashTable());
    if (!m_dataStore) m_dataStore = std::make_unique<DataStore>(*m_params);
  });
}

void Maestro::OpenLog(const std::string& logFolder) {
  m_logEnabled = true;
  if (!PelkFolderExists(logFolder)) CreateFolder(logFolder);
  // A log that another module of the same number has open is left alone:
  // this module takes the next free name, so records never mix.
  constexpr uint32_t kMaxSharers = 1000;
  const auto number = static_cast<int32_t>(m_moduleID);
  m_logPath = ModuleLogName(logFolder, number);
  m_logLock = LogFileLock::TryTake(m_logPath);
  for (uint32_t k = 2; !m_logLock && k <= kMaxSharers; ++k) {
    const std::string path = ModuleLogName(logFolder, number, k);
    m_logLock = LogFileLock::TryTake(path);
    if (m_logLock) m_logPath = path;
  }
  // A log that cannot be opened stays failed; its records are lost.
  if (m_logLock) m_log.open(m_logPath, std::ios::out | std::ios::trunc);
}

std::istream* Maestro::GetFilePointer() const { return m_file.get(); }

void Maestro::SetDiskMode() {
  m_params->SetACEDiskMode(true);
  m_params->SetTextStoreDiskMode(true);
  m_params->SetFieldStoreDiskMode(true);
  m_params->SetHashVTableDiskMode(true);
  m_params->SetDataStoreDiskMode(true);
}

void Maestro::SetRAMMode() {
  m_params->SetACEDiskMode(false);
  m_params->SetTextStoreDiskMode(false);
  m_params->SetFieldStoreDiskMode(false);
  m_params->SetHashVTableDiskMode(false);
  m_params->SetDataStoreDiskMode(false);
}

}  // namespace Pelk::Sorv2
