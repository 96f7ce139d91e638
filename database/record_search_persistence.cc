// RecordSearch: the database stream, project files and module file names.
//
// Database stream: version 4 (signed 32-bit), the 24-byte parameters
// section, the module count (unsigned 32-bit) and, in memory mode only, the
// module stream of every module in module order. In disk mode module n
// lives in <project folder><project name>_mod<n>.tqm (or, for a project
// rebuilt over another, _mod<n>_1.tqm). Files also carry the section of
// database/project_extension.h and a checksum trailer.

#include <fstream>
#include <memory>
#include <new>

#include "database/exclusive_use.h"
#include "database/project_extension.h"
#include "module/file_replacement.h"
#include "pelk/base.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/foundations/checksum.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/paths.h"
#include "pelk/sorv2/foundations/section_reader.h"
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
  DropVocabulary();
  // A disk-mode project lists every module entry; the open module is closed
  // (and so written to its file) first, so that every module the stream
  // counts has its file.
  if (GetDiskMode()) FixateActive();
  StreamHelper::WriteLong(out, kDatabaseStreamVersion);
  m_params.Save(out);
  StreamHelper::WriteULong(out, static_cast<uint32_t>(m_modules.size()));
  out->flush();
  if (GetDiskMode()) return;
  OrOutOfMemory([&] {
    for (const auto& module : m_modules) {
      if (!module) throw SorvException(SorvException::InconsistentSaving);
      module->Save(out);
    }
  });
}

void RecordSearch::Save(const std::string& filename) {
  OrOutOfMemory([&] {
    ReplaceFile(filename, [this](std::ostream* out) {
      Save(out);
      ProjectExtension extension;
      extension.hostData = m_hostData;
      if (GetDiskMode()) {
        extension.generation = m_moduleGeneration;
        for (size_t i = 0; i < m_modules.size(); ++i) {
          extension.moduleChecksums.push_back(m_modules[i] ? m_modules[i]->GetFileChecksum()
                                                           : m_moduleChecksums.at(i));
        }
      }
      WriteProjectExtension(out, extension);
    });
  });
  // The new project file is in place: the old project's module files, and
  // those of an earlier save that never completed, can go.
  if (GetDiskMode() && filename == m_projectPath) {
    RemoveStaleModuleFiles(m_projectFolder, m_projectName, m_moduleGeneration, m_modules.size());
  }
}

void RecordSearch::Save(bool /*flag*/) {
  if (m_projectPath.empty()) throw SorvException(eErrInvalidFilePath);
  Save(m_projectPath);
}

void RecordSearch::Load(std::istream* in) { LoadModules(in, LoadHeader(in)); }

uint32_t RecordSearch::LoadHeader(std::istream* in) {
  SectionReader header = SectionReader::File(in);
  header.Version(kDatabaseStreamVersion, kDatabaseStreamVersion);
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
  const uint32_t count = header.ULong();
  if (!diskMode) header.Require(uint64_t{count} * kMinModuleStreamBytes);
  return count;
}

void RecordSearch::LoadModules(std::istream* in, uint32_t count) {
  DropVocabulary();
  const bool diskMode = GetDiskMode();
  for (uint32_t i = 0; i < count; ++i) {
    const auto number = static_cast<uint32_t>(m_modules.size() + 1);
    std::unique_ptr<Maestro> module;
    OrOutOfMemory([&] {
      if (diskMode) {
        module = std::make_unique<Maestro>(m_params, CreateModuleFilename(number), m_logEnabled,
                                           m_logFolder);
      } else {
        module = std::make_unique<Maestro>(m_params, in, m_logEnabled, m_logFolder);
      }
    });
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
  const uint32_t count = LoadHeader(&in);
  // In disk mode the section follows the count and names the module files;
  // in memory mode it follows the modules.
  ProjectExtension extension;
  bool extended = false;
  if (GetDiskMode()) {
    extended = ReadProjectExtension(&in, file.contentBytes, filename, extension);
    if (extended && extension.moduleChecksums.size() != count) {
      throw SorvException(SorvException::InconsistentState,
                          DamagedFileText(filename, "its project section is not valid"));
    }
    m_moduleGeneration = extension.generation;
  }
  const size_t first = m_modules.size();
  LoadModules(&in, count);
  if (!GetDiskMode()) {
    extended = ReadProjectExtension(&in, file.contentBytes, filename, extension);
  }
  RequireContentEnd(in, file, filename);
  m_hostData = extension.hostData;
  // A module file that another build of the project left under the same
  // name is not this project's.
  for (size_t i = 0; extended && i < extension.moduleChecksums.size(); ++i) {
    const Maestro& module = *m_modules[first + i];
    if (module.GetFileChecksum() != extension.moduleChecksums[i]) {
      throw SorvException(
          SorvException::InconsistentState,
          DamagedFileText(module.GetModFilename(), "it does not belong to the project " + filename));
    }
  }
}

std::string RecordSearch::ReadHostData(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw FileIOException(eErrFileRead, path, path);
  // The checksum is left to the load that follows: the host data is small
  // and read on its own, and a damaged file is refused there.
  const CheckedFile file = FindFileContent(in, path);
  ProjectExtension extension;
  FindProjectExtension(&in, file.contentBytes, path, extension);
  return extension.hostData;
}

std::string RecordSearch::CreateModuleFilename(uint64_t n) const {
  if (m_moduleGeneration != 0) return ChangeModuleFilename(n, m_moduleGeneration);
  if (m_projectFolder.empty() || m_projectName.empty()) return std::string();
  return ModuleFileName(m_projectFolder, m_projectName, static_cast<uint32_t>(n));
}

std::string RecordSearch::ChangeModuleFilename(uint64_t n, uint32_t k) const {
  if (m_projectFolder.empty() || m_projectName.empty()) return std::string();
  return ModuleFileName(m_projectFolder, m_projectName, static_cast<uint32_t>(n), k);
}

}  // namespace Pelk::Sorv2
