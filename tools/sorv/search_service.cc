/*
 * Answers search requests given as JSON, apart from any HTTP handling. The keys, options and terms
 * of a request are checked first; then Answer builds a runner, runs the query and has HitJson
 * describe each hit, with the stored row and the words that matched. What the caller got wrong is
 * raised as RequestError, and errors of the project or the library met in these checks are
 * translated into it. Calls share the project's row file, which is read under a lock.
 */
#include "tools/sorv/search_service.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/utf8.h"
#include "pelk/sorv2/foundations/version.h"
#include "pelk/sorv2/host/words.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/query_option_ranges.h"

namespace sorv {
namespace {

namespace host = Pelk::Sorv2::Host;

constexpr std::string_view kQueryKeys[] = {"fields", "text"};
constexpr std::string_view kBatchQueryKeys[] = {"id", "fields", "text"};

std::string Quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// Writes whole numbers without a fraction, so a limit of 5.0 reads "5" while 0.5 stays "0.5". The
// bound of 1e15 keeps the conversion to int64_t in range.
std::string Number(double v) {
  Json j = v;
  if (std::floor(v) == v && std::fabs(v) < 1e15) j = static_cast<int64_t>(v);
  return j.dump();
}

bool IsOptionKey(std::string_view key) {
  for (const auto& o : QueryNumberOptions())
    if (o.key == key) return true;
  for (const auto& o : QueryFlagOptions())
    if (o.key == key) return true;
  return false;
}

// Raises RequestError naming the first key of `object` that is neither in
// `keys` nor, when `options` is set, a query option.
template <size_t N>
void CheckKeys(const Json& object, const std::string_view (&keys)[N], bool options,
               const std::string& where) {
  // Refusing unknown keys makes a misspelt option an error; otherwise its default would stay in
  // force unnoticed.
  for (const auto& [key, value] : object.items()) {
    if (std::find(std::begin(keys), std::end(keys), key) != std::end(keys) ||
        (options && IsOptionKey(key)))
      continue;
    std::string known;
    for (std::string_view k : keys) known += (known.empty() ? "" : ", ") + std::string(k);
    if (options) {
      for (const auto& o : QueryNumberOptions()) known += ", " + std::string(o.key);
      for (const auto& o : QueryFlagOptions()) known += ", " + std::string(o.key);
    }
    throw RequestError(where + "unknown key " + Quoted(key) + "; the known keys are: " + known);
  }
}

std::string AsText(const Json& value, const std::string& what) {
  if (!value.is_string()) throw RequestError(what + " must be a string");
  return value.get<std::string>();
}

}  // namespace

SearchService::SearchService(Project& project, const ServeLimits& limits)
    : project_(project), limits_(limits) {}

Json SearchService::ParseBody(std::string_view body) const {
  // The size is checked before parsing, so an oversized body costs no parse.
  if (body.size() > limits_.max_body_bytes)
    throw RequestError("the request body has " + std::to_string(body.size()) +
                       " bytes; at most " + std::to_string(limits_.max_body_bytes) +
                       " are allowed");
  Json request;
  try {
    request = Json::parse(body);
  } catch (const Json::parse_error& e) {
    throw RequestError(std::string("invalid JSON: ") + e.what());
  }
  if (!request.is_object()) throw RequestError("the request must be a JSON object");
  return request;
}

Json SearchService::Info() const {
  auto& db = project_.database();
  const RowStoreLayout& layout = project_.layout();
  Json fields = Json::array();
  for (uint32_t c : layout.search_columns) fields.push_back(layout.columns[c]);
  // The defaults are read from a fresh QueryOptions through the same tables that Options writes
  // through, so an option added to a table shows up here too.
  const host::QueryOptions o;
  Json defaults = Json::object();
  for (const QueryNumberOption& option : QueryNumberOptions()) {
    const double v = option.Get(o);
    defaults[std::string(option.key)] =
        option.integer() ? Json(static_cast<int64_t>(v)) : Json(v);
  }
  for (const QueryFlagOption& flag : QueryFlagOptions())
    defaults[std::string(flag.key)] = flag.get(o);
  return {{"version", Pelk::Sorv2::LibraryVersion()},
          {"records", db.GetRecCount(0)},
          {"fields", fields},
          {"columns", layout.columns},
          {"key_column", project_.key_name()},
          {"modules", db.GetModuleCount()},
          {"mode", db.GetDiskMode() ? "disk" : "memory"},
          {"limits",
           {{"max_body_bytes", limits_.max_body_bytes},
            {"max_words", limits_.max_words},
            {"max_top", limits_.max_top},
            {"max_queries", limits_.max_queries}}},
          {"defaults", std::move(defaults)}};
}

host::QueryOptions SearchService::Options(const Json& request) const {
  host::QueryOptions options;
  for (const QueryNumberOption& o : QueryNumberOptions()) {
    const auto it = request.find(o.key);
    if (it == request.end()) continue;
    // The service may hold "top" to less than the option allows.
    const double high = o.key == "top" ? std::min<double>(limits_.max_top, o.high) : o.high;
    // An integer option refuses 3.0 as well, because the JSON parser keeps it as a floating-point
    // number.
    if (o.integer() ? !it->is_number_integer() : !it->is_number())
      throw RequestError(Quoted(o.key) +
                         (o.integer() ? " must be an integer" : " must be a number"));
    const double v = it->get<double>();
    // Written as a negated test so that a value that compares false with everything, as NaN does,
    // would be refused.
    if (!(v >= o.low && v <= high))
      throw RequestError(Quoted(o.key) + " must be between " + Number(o.low) + " and " +
                         Number(high) + ", not " + it->dump());
    // An empty one_of means that any value in the range will do.
    if (!o.one_of.empty() &&
        std::find(o.one_of.begin(), o.one_of.end(), static_cast<int>(v)) == o.one_of.end()) {
      std::string values;
      for (int x : o.one_of) values += (values.empty() ? "" : ", ") + std::to_string(x);
      throw RequestError(Quoted(o.key) + " must be one of " + values + ", not " + it->dump());
    }
    o.Set(options, v);
  }
  for (const QueryFlagOption& o : QueryFlagOptions()) {
    const auto it = request.find(o.key);
    if (it == request.end()) continue;
    if (!it->is_boolean()) throw RequestError(Quoted(o.key) + " must be true or false");
    o.set(options, it->get<bool>());
  }
  return options;
}

// Builds one term for each named column, then one for "text", which goes to field 0, any column; a
// query may have both. The prefix in where opens each error message, so that a batch can name the
// query at fault.
std::vector<QueryTerm> SearchService::Terms(const Json& query, const std::string& where) const {
  std::vector<QueryTerm> terms;
  if (const auto fields = query.find("fields"); fields != query.end()) {
    if (!fields->is_object())
      throw RequestError(where + "\"fields\" must be an object of column and text");
    for (const auto& [column, text] : fields->items()) {
      uint16_t field_id;
      try {
        field_id = project_.FieldId(column);
      } catch (const CliError& e) {
        throw RequestError(where + e.what());
      }
      terms.push_back(QueryTerm{field_id, AsText(text, where + "field " + Quoted(column))});
    }
  }
  if (const auto text = query.find("text"); text != query.end())
    terms.push_back(QueryTerm{0, AsText(*text, where + "\"text\"")});

  // The words are split here to count them over all terms and to meet text that the library
  // rejects before any search starts. They are then dropped, and the terms go on as unsplit text.
  std::vector<std::u16string> words;
  for (const QueryTerm& term : terms) {
    try {
      host::SplitWords(term.text, host::Case::kKeep, words);
    } catch (const Pelk::BaseException& e) {
      throw RequestError(where + e.what());
    }
  }
  // A query with neither key, or with an empty "fields" object alone, ends here.
  if (words.empty())
    throw RequestError(where + "the query has no words; give \"fields\" or \"text\"");
  if (words.size() > limits_.max_words)
    throw RequestError(where + "the query has " + std::to_string(words.size()) +
                       " words; at most " + std::to_string(limits_.max_words) + " are allowed");
  return terms;
}

Json SearchService::Search(const Json& request) {
  CheckKeys(request, kQueryKeys, true, "");
  const host::QueryOptions options = Options(request);
  return Answer(Terms(request, ""), options);
}

Json SearchService::Match(const Json& request) {
  constexpr std::string_view kBatchKeys[] = {"queries"};
  // Options stand beside "queries" and hold for the whole batch; a query with options of its own
  // is refused by CheckKeys in the loop below.
  CheckKeys(request, kBatchKeys, true, "");
  const host::QueryOptions options = Options(request);
  const auto queries = request.find("queries");
  if (queries == request.end() || !queries->is_array() || queries->empty())
    throw RequestError("\"queries\" must be an array of at least one query");
  if (queries->size() > limits_.max_queries)
    throw RequestError("the batch has " + std::to_string(queries->size()) + " queries; at most " +
                       std::to_string(limits_.max_queries) + " are allowed");
  // Every query is checked before the first is searched.
  std::vector<std::vector<QueryTerm>> terms;
  for (size_t i = 0; i < queries->size(); ++i) {
    const Json& query = (*queries)[i];
    const std::string where = "queries[" + std::to_string(i) + "]: ";
    if (!query.is_object()) throw RequestError(where + "a query must be a JSON object");
    CheckKeys(query, kBatchQueryKeys, false, where);
    terms.push_back(Terms(query, where));
  }
  Json answers = Json::array();
  for (size_t i = 0; i < terms.size(); ++i) {
    Json answer = Answer(terms[i], options);
    // The caller's id is returned as it came, of whatever JSON type, and as null when absent.
    // Answers keep the order of the queries.
    Json entry = {{"id", (*queries)[i].value("id", Json())}};
    entry["words"] = std::move(answer["words"]);
    entry["results"] = std::move(answer["results"]);
    answers.push_back(std::move(entry));
  }
  return {{"answers", std::move(answers)}};
}

Json SearchService::Answer(const std::vector<QueryTerm>& terms,
                          const host::QueryOptions& options) {
  // Held in an optional so that the try block covers the construction alone while the runner lives
  // on for the search. A CliError raised there is reported as the caller's mistake; one raised by
  // Run is passed on unchanged.
  std::optional<QueryRunner> runner;
  try {
    runner.emplace(project_, options);
  } catch (const CliError& e) {
    throw RequestError(e.what());
  }
  const std::vector<Hit> hits = runner->Run(terms);
  Json words = Json::array();
  // A word searched in any column has field 0 and gets null, since ColumnOfField cannot take 0.
  for (const host::QueryWord& w : runner->words())
    words.push_back({{"word", Pelk::Sorv2::Utf16ToUtf8(w.text)},
                     {"field", w.field_id ? Json(ColumnOfField(w.field_id)) : Json()}});
  Json results = Json::array();
  for (const Hit& hit : hits) results.push_back(HitJson(hit, runner->words()));
  return {{"words", std::move(words)}, {"results", std::move(results)}};
}

Json SearchService::HitJson(const Hit& hit, const std::vector<host::QueryWord>& words) {
  const RowStoreLayout& layout = project_.layout();
  std::vector<std::string> row;
  {
    // Row moves the one file stream and its remembered position, so two threads must not be in it
    // together. The lock covers just the read; the copied row is used outside it.
    std::lock_guard<std::mutex> lock(rows_mutex_);
    row = project_.rows().Row(hit.record_id);
  }
  Json fields = Json::object();
  for (size_t i = 0; i < row.size() && i < layout.columns.size(); ++i)
    fields[layout.columns[i]] = row[i];

  // Record words as the row spells them: folding never moves a word.
  Json matches = Json::array();
  std::vector<std::u16string> record_words;
  // The field whose words are in record_words; 0, which is no valid field ID here, means none yet.
  // Matches of one field that follow each other thus share one split.
  uint32_t split_field = 0;
  for (const host::MatchedWord& m : hit.matched) {
    // Field IDs start at 1, so 0 would wrap the index below. A match that points outside the
    // tables is left out and the rest of the hit is still answered.
    if (m.field_id == 0 || m.field_id > layout.search_columns.size() ||
        m.query_word >= words.size())
      continue;
    if (m.field_id != split_field) {
      record_words.clear();
      // Field 2 with search_columns {1, 4} is column 4 of the row. If the row is too short for it,
      // record_words stays empty and the check below skips the match.
      const uint32_t column = layout.search_columns[m.field_id - 1];
      if (column < row.size()) host::SplitWords(row[column], host::Case::kKeep, record_words);
      split_field = m.field_id;
    }
    if (m.word_in_field >= record_words.size()) continue;
    matches.push_back({{"query_word", Pelk::Sorv2::Utf16ToUtf8(words[m.query_word].text)},
                       {"query_index", m.query_word},
                       {"field", ColumnOfField(m.field_id)},
                       {"word_index", m.word_in_field},
                       {"record_word", Pelk::Sorv2::Utf16ToUtf8(record_words[m.word_in_field])},
                       {"score", m.score}});
  }
  return {{"rank", hit.rank},
          {"score", hit.score},
          {"record_id", hit.record_id},
          {"key", row.size() > layout.key_column ? row[layout.key_column] : ""},
          {"row", std::move(fields)},
          {"matches", std::move(matches)}};
}

// The ID must lie between 1 and the number of searched columns; it is not checked here. HitJson
// tests the range before calling, and Answer leaves out 0.
std::string SearchService::ColumnOfField(uint32_t field_id) const {
  const RowStoreLayout& layout = project_.layout();
  return layout.columns[layout.search_columns[field_id - 1]];
}

}  // namespace sorv
