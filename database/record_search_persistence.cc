// RecordSearch: the database stream, project files and module file names.
//
// Database stream: version 4 (signed 32-bit), the 24-byte parameters
// section, the module count (unsigned 32-bit) and, in memory mode only, the
// module stream of every module in module order. In disk mode module n
// lives in <project folder><project name>_mod<n>.tqm.

#include <fstream>
#include <memory>
#include <new>

#include "database/exclusive_use.h"
#include "module/file_replacement.h"
#include "pelk/base.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/foundations/checksum.h"
#include "pelk/sorv2/foundations/paths.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"

namespace Pelk::Sorv2 {

namespace {

constexpr int32_t kDatabaseStreamVersion = 4;
// The header and the two field-weight tables that start every module
// stream.
constexpr uint64_t kMinModuleStreamBytes = 44 + 2 * 4096;

}  // namespace

void RecordSearch::Save(std::ostream* out) {
  const UseScope change(m_runningChanges, m_runningSearches);
  // A disk-mode project lists every module entry; the open module is closed
  // (and so written to its file) first, so that every module the stream
  // counts has its file.
  if (GetDiskMode()) FixateActive();
  StreamHelper::WriteLong(out, kDatabaseStreamVersion);
  m_params.Save(out);
  StreamHelper::WriteULong(out, static_cast<uint32_t>(m_modules.size()));
  out->flush();
  if (GetDiskMode()) return;
  for (const auto& module : m_modules) {
    if (!module) throw SorvException(SorvException::InconsistentSaving);
    module->Save(out);
  }
}

void RecordSearch::Save(const std::string& filename) {
  ReplaceFile(filename, [this](std::ostream* out) { Save(out); });
}

void RecordSearch::Save(bool /*flag*/) {
  if (m_projectPath.empty()) throw SorvException(eErrInvalidFilePath);
  Save(m_projectPath);
}

void RecordSearch::Load(std::istream* in) {
  int32_t version = 0;
  StreamHelper::ReadLong(in, version);
  if (version != kDatabaseStreamVersion) throw SorvException(SorvException::WrongVersion);
  // The store flags and sizes come from the stream; DiskMode stays as the
  // database was created.
  m_params.Load(in);
  const bool diskMode = GetDiskMode();
  if (!diskMode) {
    // Modules carried inline are read whole: the stream belongs to the
    // caller and cannot stay the home of their data.
    m_params.SetACEDiskMode(false);
    m_params.SetTextStoreDiskMode(false);
    m_params.SetFieldStoreDiskMode(false);
    m_params.SetHashVTableDiskMode(false);
    m_params.SetDataStoreDiskMode(false);
  }
  uint32_t count = 0;
  StreamHelper::ReadULong(in, count);
  if (!diskMode) StoreIO::RequireBytes(in, uint64_t{count} * kMinModuleStreamBytes);
  for (uint32_t i = 0; i < count; ++i) {
    const auto number = static_cast<uint32_t>(m_modules.size() + 1);
    std::unique_ptr<Maestro> module;
    try {
      if (diskMode) {
        module = std::make_unique<Maestro>(m_params, CreateModuleFilename(number), m_logEnabled,
                                           m_logFolder);
      } else {
        module = std::make_unique<Maestro>(m_params, in, m_logEnabled, m_logFolder);
      }
    } catch (const std::bad_alloc&) {
      throw SorvException(eErrOutOfMemory);
    }
    module->SetModuleID(number);
    // Words and records count from the moment they are in the database;
    // strings count once their module is closed.
    m_totalWords += module->GetWcount();
    m_totalRecords += module->GetRecCount();
    if (module->IsFixed()) {
      m_totalACE += module->GetACECount();
      m_totalPrimary += module->GetPrimaryCount();
      m_totalText += module->GetTextCount();
    }
    m_modules.push_back(std::move(module));
  }
}

void RecordSearch::Load(const std::string& filename) {
  SetupProjectPath(filename);
  std::ifstream in(filename, std::ios::binary);
  if (!in.is_open()) throw FileIOException(eErrFileRead, filename, filename);
  const CheckedFile file = VerifyFileChecksum(in, filename);
  Load(&in);
  RequireContentEnd(in, file, filename);
}

std::string RecordSearch::CreateModuleFilename(uint64_t n) const {
  if (m_projectFolder.empty() || m_projectName.empty()) return std::string();
  return ModuleFileName(m_projectFolder, m_projectName, static_cast<uint32_t>(n));
}

std::string RecordSearch::ChangeModuleFilename(uint64_t n, uint32_t k) const {
  if (m_projectFolder.empty() || m_projectName.empty()) return std::string();
  return ModuleFileName(m_projectFolder, m_projectName, static_cast<uint32_t>(n), k);
}

}  // namespace Pelk::Sorv2
