// The host-facing interface of the record-search library: a Database with
// options structs, Query built from text or words with the tool's search
// defaults, and Results of value Hits, all owning what they hold. The
// core interface (pelk/sorv2.h) stays underneath for hosts that need
// it; Ref (pelk/ref.h) owns its reference-counted objects.
#ifndef PELK_SORV2_HOST_H_
#define PELK_SORV2_HOST_H_

#include "pelk/ref.h"
#include "pelk/sorv2/host/database.h"
#include "pelk/sorv2/host/options.h"
#include "pelk/sorv2/host/query.h"
#include "pelk/sorv2/host/results.h"
#include "pelk/sorv2/host/words.h"

#endif  // PELK_SORV2_HOST_H_
