#include "pelk/sorv2/foundations/version.h"

namespace Pelk::Sorv2 {

// SORV_LIBRARY_VERSION comes from the project version in CMakeLists.txt.
const char* LibraryVersion() { return SORV_LIBRARY_VERSION; }

}  // namespace Pelk::Sorv2
