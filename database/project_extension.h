// What a project file carries after the database stream: the module-file
// generation, the checksum of every module file, and the host's data.
//
// Layout (little-endian), written only into files, after the database
// stream and before the checksum trailer: tag "PKX1", the generation (u32,
// 0 or 1), the count of module checksums (u32) and that many u32, the
// host data's byte count (u32) and its bytes, and the byte count of the
// whole section (u32), so that it can be found from the end of the file
// without reading the modules before it. In disk mode the module
// streams are in their own files, so the section follows the module count;
// in memory mode it follows the last module stream and lists no module.
//
// Module files of generation 0 have the names <name>_mod<n>.tqm, those of
// generation 1 <name>_mod<n>_1.tqm. A database rebuilt over a project in
// disk mode writes its module files under the other generation's names, so
// that the old project keeps its own files until the new project file
// replaces it; the files of the old generation are removed afterwards.
#ifndef PELK_SORV2_DATABASE_PROJECT_EXTENSION_H_
#define PELK_SORV2_DATABASE_PROJECT_EXTENSION_H_

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace Pelk::Sorv2 {

struct ProjectExtension {
  uint32_t generation = 0;
  std::vector<uint32_t> moduleChecksums;  // by module index (disk mode)
  std::string hostData;
};

void WriteProjectExtension(std::ostream* out, const ProjectExtension& extension);

// Reads the section at the position of `in`, which must end at
// `contentEnd`; false (nothing read) when `in` already stands there, as in
// a project written before the section existed. Raises SorvException 507
// naming `path` for a section that is not one.
bool ReadProjectExtension(std::istream* in, uint64_t contentEnd, const std::string& path,
                          ProjectExtension& extension);

// The section of the project file `in`, found from where its content ends;
// false for a file without one.
bool FindProjectExtension(std::istream* in, uint64_t contentEnd, const std::string& path,
                          ProjectExtension& extension);

// The module-file generation of the disk-mode project file at `path`: 0
// when there is none or it cannot be read.
uint32_t CommittedGeneration(const std::string& path);

// Removes every module file of the project `folder` + `name` (and every
// temporary one) but modules 1 .. count of `generation`.
void RemoveStaleModuleFiles(const std::string& folder, const std::string& name,
                            uint32_t generation, uint64_t count);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_DATABASE_PROJECT_EXTENSION_H_
