// Recall of a match result, judged by the tool's EvaluationBuilder, so that
// `sorv eval` and pelk.evaluate apply the same ground-truth rules: a query
// is found at k when a result of rank 1..k belongs to the query's entity,
// and keys that follow no rule are refused.
#ifndef PELK_PYTHON_EVALUATION_H_
#define PELK_PYTHON_EVALUATION_H_

#include <pybind11/pybind11.h>

namespace pelkpy {

// `queries`, `ranks` and `records`: the columns query, rank and record of a
// match result, as sequences of equal length (keys that are not text are
// read as str(key); rank 0 rows name a query without results). `rule`:
// "febrl", "gen" or None for the rule the first query key follows.
// Returns {"queries", "recall_at_1", "recall_at_10", "rule"}.
pybind11::dict Evaluate(pybind11::handle queries, pybind11::handle ranks,
                        pybind11::handle records, pybind11::handle rule);

}  // namespace pelkpy

#endif  // PELK_PYTHON_EVALUATION_H_
