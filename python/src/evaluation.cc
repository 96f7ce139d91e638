/*
 * Feeds the rows of a match result one by one to the tool's EvaluationBuilder and returns its
 * recall figures as a dict. Lengths, rank types and ranges are checked on the way, and errors name
 * the row they arose in.
 */
#include "python/src/evaluation.h"

#include <string>

#include "python/src/errors.h"
#include "python/src/text.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/evaluation.h"

namespace py = pybind11;

namespace pelkpy {

py::dict Evaluate(py::handle queries, py::handle ranks, py::handle records, py::handle rule_name) {
  const py::list query_keys(py::reinterpret_borrow<py::object>(queries));
  const py::list rank_values(py::reinterpret_borrow<py::object>(ranks));
  const py::list record_keys(py::reinterpret_borrow<py::object>(records));
  const size_t n = query_keys.size();
  if (rank_values.size() != n || record_keys.size() != n)
    RaiseInvalid("the columns query, rank and record differ in length");
  if (n == 0) RaiseInvalid("the match result holds no queries");

  const std::string rule = rule_name.is_none() ? std::string() : CellText(rule_name, "rule");
  sorv::Evaluation eval;
  // Declared outside the try so that the handler can still tell which row was being read.
  size_t i = 0;
  try {
    sorv::EvaluationBuilder builder(rule);
    for (; i < n; ++i) {
      const std::string where = "row " + std::to_string(i);
      const py::handle rank_value = rank_values[i];
      // bool is a subclass of int in Python, so True would otherwise pass as rank 1.
      if (!PyLong_Check(rank_value.ptr()) || PyBool_Check(rank_value.ptr()))
        throw InvalidType(where + ": the rank " + Describe(rank_value) + " is not an int");
      const long long rank = rank_value.cast<long long>();
      if (rank < 0 || rank > UINT32_MAX)
        RaiseInvalid(where + ": the rank " + std::to_string(rank) + " is out of range");
      const std::string query = KeyText(query_keys[i], where + ", query");
      // A rank 0 row has no record, so its record cell is not read and may be None.
      const std::string record = rank == 0 ? std::string() : KeyText(record_keys[i], where + ", record");
      builder.Add(query, static_cast<uint32_t>(rank), 0.0f, record, -1);
    }
    eval = builder.Finish();
  } catch (const sorv::CliError& e) {
    // An error from Finish comes with i equal to n and so names no row.
    RaiseInvalid((i < n ? "row " + std::to_string(i) + ": " : std::string()) + e.what());
  }
  py::dict out;
  out["queries"] = eval.queries.size();
  out["recall_at_1"] = eval.RecallAt(1);
  out["recall_at_10"] = eval.RecallAt(10);
  out["rule"] = eval.rule == sorv::TruthRule::kFebrl ? "febrl" : "gen";
  return out;
}

}  // namespace pelkpy
