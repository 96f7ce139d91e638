// Public interface of the query layer: includes every header of
// include/pelk/sorv2/query/.
#ifndef PELK_SORV2_QUERY_H_
#define PELK_SORV2_QUERY_H_

#include "pelk/sorv2/query/filtering_records.h"
#include "pelk/sorv2/query/fixed_point_score.h"
#include "pelk/sorv2/query/query_guid.h"
#include "pelk/sorv2/query/result_records.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

#endif  // PELK_SORV2_QUERY_H_
