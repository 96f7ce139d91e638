// The packed record/word index now lives with the foundations, which every
// layer may use; this header keeps old includes working.
#ifndef PELK_SORV2_STORAGE_RW_INDEX_H_
#define PELK_SORV2_STORAGE_RW_INDEX_H_

#include "pelk/sorv2/foundations/rw_index.h"

#endif  // PELK_SORV2_STORAGE_RW_INDEX_H_
