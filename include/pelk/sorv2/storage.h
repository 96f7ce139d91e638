// Public interface of the storage layer: includes every header of
// include/pelk/sorv2/storage/.
#ifndef PELK_SORV2_STORAGE_H_
#define PELK_SORV2_STORAGE_H_

#include "pelk/sorv2/storage/bit_pipes.h"
#include "pelk/sorv2/storage/data_store.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/index_list.h"
#include "pelk/sorv2/storage/string_hash.h"
#include "pelk/sorv2/storage/rec_item.h"
#include "pelk/sorv2/storage/rw_index.h"
#include "pelk/sorv2/storage/text_item.h"
#include "pelk/sorv2/storage/text_store.h"

#endif  // PELK_SORV2_STORAGE_H_
