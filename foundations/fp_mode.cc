/*
 * Sets the calling thread's floating-point rounding direction back to nearest.
 */
#include "pelk/sorv2/foundations/fp_mode.h"

#include <cfenv>

namespace Pelk::Sorv2 {

void ResetFloatingPointMode() { std::fesetround(FE_TONEAREST); }

}  // namespace Pelk::Sorv2
