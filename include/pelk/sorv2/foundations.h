// Public interface of the foundations layer: includes every header of
// include/pelk/sorv2/foundations/.
#ifndef PELK_SORV2_FOUNDATIONS_H_
#define PELK_SORV2_FOUNDATIONS_H_

#include "pelk/base.h"
#include "pelk/sorv2/foundations/checksum.h"
#include "pelk/sorv2/foundations/fp_mode.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/paths.h"
#include "pelk/sorv2/foundations/pelk_string.h"
#include "pelk/sorv2/foundations/res_item.h"
#include "pelk/sorv2/foundations/rw_index.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "pelk/sorv2/foundations/tasks.h"
#include "pelk/sorv2/foundations/utf8.h"
#include "pelk/sorv2/foundations/version.h"

#endif  // PELK_SORV2_FOUNDATIONS_H_
