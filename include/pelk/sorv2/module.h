// Public interface of the module layer: includes every header of
// include/pelk/sorv2/module/.
#ifndef PELK_SORV2_MODULE_H_
#define PELK_SORV2_MODULE_H_

#include "pelk/sorv2/module/maestro_task_params.h"
#include "pelk/sorv2/module/query_item_freq.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/module/timers.h"

#endif  // PELK_SORV2_MODULE_H_
