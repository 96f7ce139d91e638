// Public interface of the database layer: includes every header of
// include/pelk/sorv2/database/.
#ifndef PELK_SORV2_DATABASE_H_
#define PELK_SORV2_DATABASE_H_

#include "pelk/sorv2/database/record_search.h"

#endif  // PELK_SORV2_DATABASE_H_
