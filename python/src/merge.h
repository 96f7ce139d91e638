// The merge of several ranked hit lists into one, done by the library's own
// results merge (the one a database with several modules combines its
// modules' results with), so that shards searched apart merge exactly as
// modules do.
#ifndef PELK_PYTHON_MERGE_H_
#define PELK_PYTHON_MERGE_H_

#include <pybind11/pybind11.h>

#include <cstdint>

namespace pelkpy {

// `lists`: sequences of pelk.Hit (or objects with record_id and score).
// Each list is ordered by descending score first (equal scores keep their
// order). Returns the merged hits — the given objects themselves — best
// first: the best `top` and every further one tied with the best score; on
// equal scores the earlier list goes first. Needs the GIL.
pybind11::list MergeHits(pybind11::handle lists, uint32_t top);

}  // namespace pelkpy

#endif  // PELK_PYTHON_MERGE_H_
