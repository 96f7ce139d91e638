// The version of the record-search library a program runs with, which may
// differ from the headers it was compiled against.
#ifndef PELK_SORV2_FOUNDATIONS_VERSION_H_
#define PELK_SORV2_FOUNDATIONS_VERSION_H_

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// "major.minor.patch" of the loaded libPelkRecSrch64.so; a static string.
PELK_SORV_API const char* LibraryVersion();

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_VERSION_H_
