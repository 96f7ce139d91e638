// pelk._pelk: the extension module under the Python package pelk. It binds
// the host API's option structs (whose default values are the search
// defaults shared with `sorv`), the database, the merge of hit lists and
// the evaluation of match results; pelk/*.py gives them their Python form.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "pelk/sorv2/host.h"
#include "python/src/bound_database.h"
#include "python/src/errors.h"
#include "python/src/evaluation.h"
#include "python/src/merge.h"

namespace py = pybind11;
namespace host = Pelk::Sorv2::Host;

namespace {

// Enums come before QueryOptions, whose members use them: pybind11 writes a signature while
// binding it, and a type bound later would appear there under its C++ name.
void BindOptions(py::module_& m) {
  // The values stay scoped to their enum (SearchType.EXACT), as export_values() is not called, and
  // an int does not convert to one implicitly.
  py::enum_<host::SearchType>(m, "SearchType", "How far a query word reaches beyond exact matches.")
      .value("EXACT", host::SearchType::kExact)
      .value("APPROXIMATE", host::SearchType::kApproximate)
      .value("APPROXIMATE_VERIFIED", host::SearchType::kApproximateVerified);
  py::enum_<host::Evaluation>(m, "Evaluation", "How word scores combine into a record score.")
      .value("BOTH", host::Evaluation::kBoth)
      .value("QUERY", host::Evaluation::kQuery)
      .value("TARGET", host::Evaluation::kTarget)
      .value("QUERY_FIRST", host::Evaluation::kQueryFirst);
  py::enum_<host::FieldMatching>(m, "FieldMatching", "Which fields a query word may match.")
      .value("OWN_FIELD", host::FieldMatching::kOwnField)
      .value("ANY_FIELD", host::FieldMatching::kAnyField);
  py::enum_<host::Splitting>(m, "Splitting", "Whether rare query words narrow the search first.")
      .value("RARE_FIRST", host::Splitting::kRareFirst)
      .value("WHOLE_QUERY", host::Splitting::kWholeQuery);

  // Python attributes read and write the C++ members. pybind11 converts on assignment and raises
  // TypeError for a value the member's type cannot take; the range or combination of options is
  // not checked here.
  py::class_<host::QueryOptions>(m, "QueryOptions",
                                 "The options of a search; the defaults are those of sorv.")
      .def(py::init<>())
      .def_readwrite("top", &host::QueryOptions::top)
      .def_readwrite("threshold", &host::QueryOptions::threshold)
      .def_readwrite("search_type", &host::QueryOptions::search_type)
      .def_readwrite("string_threshold", &host::QueryOptions::string_threshold)
      .def_readwrite("ace_threshold", &host::QueryOptions::ace_threshold)
      .def_readwrite("max_ace_results", &host::QueryOptions::max_ace_results)
      .def_readwrite("evaluation", &host::QueryOptions::evaluation)
      .def_readwrite("weight_eval", &host::QueryOptions::weight_eval)
      .def_readwrite("field_matching", &host::QueryOptions::field_matching)
      .def_readwrite("splitting", &host::QueryOptions::splitting)
      .def_readwrite("short_words", &host::QueryOptions::short_words);

  // The return type is bound only below, which works because pybind11 looks it up when the
  // function is called, after the import. No argument has a default, so the caller gives all six.
  m.def(
      "database_options",
      [](bool disk, bool keep_case, uint32_t min_hash_table, uint32_t max_ace_store,
         uint32_t max_text_store, std::string log_folder) {
        host::DatabaseOptions o;
        o.storage = disk ? host::Storage::kDisk : host::Storage::kMemory;
        o.word_case = keep_case ? host::Case::kKeep : host::Case::kFold;
        // Filled by position: the three sizes must stay in the order in which the struct declares
        // its members, since swapped ones would still compile.
        o.module_size = {min_hash_table, max_ace_store, max_text_store};
        o.log_folder = std::move(log_folder);
        return o;
      },
      py::arg("disk"), py::arg("keep_case"), py::arg("min_hash_table"), py::arg("max_ace_store"),
      py::arg("max_text_store"), py::arg("log_folder"));
  // Bound without constructor or attributes, so it is opaque to Python: database_options makes it
  // and Python can only pass it on.
  py::class_<host::DatabaseOptions>(m, "DatabaseOptions");
}

void BindDatabase(py::module_& m) {
  using pelkpy::BoundDatabase;
  // No constructor is bound, so Database() raises TypeError and instances come from the static
  // functions. The methods name no arguments and therefore take them by position only. Calls enter
  // with the GIL held, as no call guard releases it here.
  py::class_<BoundDatabase>(m, "Database")
      .def_static("in_memory", &BoundDatabase::InMemory)
      .def_static("create", &BoundDatabase::Create)
      .def_static("open", &BoundDatabase::Open)
      .def("add", &BoundDatabase::Add)
      .def("add_frame", &BoundDatabase::AddFrame)
      .def("finish", &BoundDatabase::Finish)
      .def("save", &BoundDatabase::Save)
      .def("close", &BoundDatabase::Close)
      .def("search", &BoundDatabase::Search)
      .def("match", &BoundDatabase::Match)
      .def_property_readonly("columns", &BoundDatabase::columns)
      .def_property_readonly("key_column", &BoundDatabase::key_column)
      .def_property_readonly("record_count", &BoundDatabase::record_count)
      .def_property_readonly("path", &BoundDatabase::path)
      .def_property_readonly("disk", &BoundDatabase::disk)
      .def_property_readonly("closed", &BoundDatabase::closed)
      .def_property_readonly("changed", &BoundDatabase::changed)
      .def_property_readonly("keeps_rows", &BoundDatabase::keeps_rows);
}

}  // namespace

// The name must match the extension's file name, because Python looks for PyInit__pelk in it.
PYBIND11_MODULE(_pelk, m) {
  m.doc() = "The record-search library's host API, under the Python package pelk.";
  pelkpy::RegisterErrorTranslator();
  BindOptions(m);
  BindDatabase(m);
  // A `top` that is negative or above 2**32-1 does not fit uint32_t and raises TypeError before
  // MergeHits runs.
  m.def("merge", &pelkpy::MergeHits, py::arg("lists"), py::arg("top"));
  m.def("evaluate", &pelkpy::Evaluate, py::arg("queries"), py::arg("ranks"), py::arg("records"),
        py::arg("rule"));
}
