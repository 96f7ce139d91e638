/*
 * Takes a project path apart and builds the names of module, log and dump files from folders,
 * names and numbers. Apart from the lookup of the temporary folder, this is plain string work that
 * neither checks nor creates files.
 */
#include "pelk/sorv2/foundations/paths.h"

#include <filesystem>
#include <system_error>

#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

namespace {

// Joins a folder and a file name with exactly one '/' between them.
std::string InFolder(const std::string& folder, const std::string& file) {
  if (folder.empty()) return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

}  // namespace

// Splits at the last slash and drops the last extension. "/data/v1.2/people.db" gives
// "/data/v1.2/" and "people"; in "/data/v1.2/people" the dot lies before the slash and is ignored.
// A path without a slash throws.
ProjectPathParts SplitProjectPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) throw SorvException(eErrInvalidFilePath, path);
  ProjectPathParts parts;
  parts.folder = path.substr(0, slash + 1);
  const size_t dot = path.rfind('.');
  const size_t end = (dot != std::string::npos && dot > slash) ? dot : path.size();
  parts.name = path.substr(slash + 1, end - slash - 1);
  return parts;
}

// No separator is added, so the folder must end in a slash, as SplitProjectPath returns it:
// "/data/", "people" and 3 give "/data/people_mod3.tqm".
std::string ModuleFileName(const std::string& folder, const std::string& name,
                           uint32_t moduleNumber) {
  return folder + name + "_mod" + std::to_string(moduleNumber) + ".tqm";
}

std::string ModuleFileName(const std::string& folder, const std::string& name,
                           uint32_t moduleNumber, uint32_t k) {
  return folder + name + "_mod" + std::to_string(moduleNumber) + "_" + std::to_string(k) +
         ".tqm";
}

// Unlike ModuleFileName, this adds the slash itself.
std::string ModuleLogName(const std::string& logFolder, int32_t moduleNumber) {
  return logFolder + "/Maestro_" + std::to_string(moduleNumber) + ".log";
}

std::string ModuleLogName(const std::string& logFolder, int32_t moduleNumber, uint32_t k) {
  return logFolder + "/Maestro_" + std::to_string(moduleNumber) + "_" + std::to_string(k) +
         ".log";
}

std::string DumpFileName(const std::string& dumpFolder, int32_t moduleNumber) {
  return InFolder(dumpFolder, "Sorv2_Results_Module_" + std::to_string(moduleNumber) + ".txt");
}

// The error_code form does not throw when no temporary folder is found; "/tmp" is used then.
std::string DefaultDumpFolder() {
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : tmp.string();
}

}  // namespace Pelk::Sorv2
