// Public interface of the query layer: includes every header of
// include/pelk/sorv2/query/.
#ifndef PELK_SORV2_QUERY_H_
#define PELK_SORV2_QUERY_H_

#include "pelk/sorv2/query/result_records.h"

#endif  // PELK_SORV2_QUERY_H_
