#include "python/src/evaluation.h"

#include <string>
#include <unordered_map>

#include "python/src/errors.h"
#include "python/src/text.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/ground_truth.h"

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

  sorv::TruthRule rule;
  if (rule_name.is_none()) {
    const std::string first = KeyText(query_keys[0], "query key");
    rule = first.rfind("rec-", 0) == 0 ? sorv::TruthRule::kFebrl : sorv::TruthRule::kGenerated;
  } else {
    try {
      rule = sorv::ParseTruthRule(CellText(rule_name, "rule"));
    } catch (const sorv::CliError& e) {
      RaiseInvalid(e.what());
    }
  }

  struct Outcome {
    bool at1 = false;
    bool at10 = false;
  };
  std::unordered_map<std::string, Outcome> outcomes;
  for (size_t i = 0; i < n; ++i) {
    const std::string where = "row " + std::to_string(i);
    const std::string query = KeyText(query_keys[i], where + ", query");
    Outcome& outcome = outcomes[query];
    const py::handle rank_value = rank_values[i];
    if (!PyLong_Check(rank_value.ptr()) && !py::isinstance<py::int_>(rank_value))
      throw InvalidType(where + ": the rank " + Describe(rank_value) + " is not an int");
    const long long rank = rank_value.cast<long long>();
    if (rank < 0) RaiseInvalid(where + ": the rank " + std::to_string(rank) + " is negative");
    if (rank == 0) continue;
    const std::string record = KeyText(record_keys[i], where + ", record");
    if (sorv::EntityOf(rule, query) != sorv::EntityOf(rule, record)) continue;
    if (rank == 1) outcome.at1 = true;
    if (rank <= 10) outcome.at10 = true;
  }
  size_t at1 = 0, at10 = 0;
  for (const auto& [query, outcome] : outcomes) {
    at1 += outcome.at1;
    at10 += outcome.at10;
  }
  const double count = static_cast<double>(outcomes.size());
  py::dict out;
  out["queries"] = outcomes.size();
  out["recall_at_1"] = at1 / count;
  out["recall_at_10"] = at10 / count;
  out["rule"] = rule == sorv::TruthRule::kFebrl ? "febrl" : "gen";
  return out;
}

}  // namespace pelkpy
