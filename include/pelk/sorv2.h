// The record-search library: everything a host needs.
#ifndef PELK_SORV2_H_
#define PELK_SORV2_H_

#include "pelk/sorv2/foundations.h"
#include "pelk/sorv2/storage.h"
#include "pelk/sorv2/matching.h"
#include "pelk/sorv2/module.h"
#include "pelk/sorv2/query.h"
#include "pelk/sorv2/database.h"

#endif  // PELK_SORV2_H_
