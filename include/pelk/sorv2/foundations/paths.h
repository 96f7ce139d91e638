// Every file name that the library forms: project path parts, module
// files, module logs and result dumps. Paths are UTF-8 with '/' as the
// separator.
#ifndef PELK_SORV2_FOUNDATIONS_PATHS_H_
#define PELK_SORV2_FOUNDATIONS_PATHS_H_

#include <cstdint>
#include <string>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// A project path split into its folder (up to and including the last '/')
// and its name (from there to the last '.' after it, or to the end).
struct ProjectPathParts {
  std::string folder;
  std::string name;
};

// Throws SorvException 3 with the path as argument when `path` holds no '/'.
// REQUIRES: `path` is not empty (an empty path is the caller's code 3).
PELK_SORV_API ProjectPathParts SplitProjectPath(const std::string& path);

// folder + name + "_mod" + n + ".tqm"; `folder` ends with '/'.
PELK_SORV_API std::string ModuleFileName(const std::string& folder, const std::string& name,
                                         uint32_t moduleNumber);

// folder + name + "_mod" + n + "_" + k + ".tqm".
PELK_SORV_API std::string ModuleFileName(const std::string& folder, const std::string& name,
                                         uint32_t moduleNumber, uint32_t k);

// logFolder + "/Maestro_" + n + ".log".
PELK_SORV_API std::string ModuleLogName(const std::string& logFolder, int32_t moduleNumber);
// logFolder + "/Maestro_" + n + "_" + k + ".log": the log of module n of the
// k-th database that logs into the same folder at the same time.
PELK_SORV_API std::string ModuleLogName(const std::string& logFolder, int32_t moduleNumber,
                                        uint32_t k);

// dumpFolder + "/Sorv2_Results_Module_" + n + ".txt".
PELK_SORV_API std::string DumpFileName(const std::string& dumpFolder, int32_t moduleNumber);

// The folder for dump files when the host sets none: the system's
// temporary folder.
PELK_SORV_API std::string DefaultDumpFolder();

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_PATHS_H_
