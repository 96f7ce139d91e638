// Public interface of the matching layer: includes every header of
// include/pelk/sorv2/matching/.
#ifndef PELK_SORV2_MATCHING_H_
#define PELK_SORV2_MATCHING_H_

#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/matching/ace_proc.h"
#include "pelk/sorv2/matching/bucket_hash.h"
#include "pelk/sorv2/matching/levenshtein.h"
#include "pelk/sorv2/matching/small_hash.h"
#include "pelk/sorv2/matching/str_ovrlp.h"

#endif  // PELK_SORV2_MATCHING_H_
