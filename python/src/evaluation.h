// Recall of a match result under the ground-truth rules of `sorv eval`
// (tools/sorv/ground_truth.h): a query is found at k when a result of rank
// 1..k belongs to the query's entity.
#ifndef PELK_PYTHON_EVALUATION_H_
#define PELK_PYTHON_EVALUATION_H_

#include <pybind11/pybind11.h>

namespace pelkpy {

// `queries`, `ranks` and `records`: the columns query, rank and record of a
// match result, as sequences of equal length (keys that are not text are
// read as str(key); rank 0 rows name a query without results). `rule`:
// "febrl", "gen" or None for the rule the first query key suggests.
// Returns {"queries", "recall_at_1", "recall_at_10", "rule"}.
pybind11::dict Evaluate(pybind11::handle queries, pybind11::handle ranks,
                        pybind11::handle records, pybind11::handle rule);

}  // namespace pelkpy

#endif  // PELK_PYTHON_EVALUATION_H_
