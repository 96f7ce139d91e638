// Floating-point mode of the calling thread.
#ifndef PELK_SORV2_FOUNDATIONS_FP_MODE_H_
#define PELK_SORV2_FOUNDATIONS_FP_MODE_H_

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// Sets round-to-nearest on the calling thread, so that computations whose
// bits must not depend on the caller's settings (the string hash) give the
// same result everywhere.
PELK_SORV_API void ResetFloatingPointMode();

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_FP_MODE_H_
