// The JSON API of `sorv serve`, apart from HTTP: turns a request body into
// queries of one open project and the answers into JSON. A search answers
// exactly what `sorv search` prints for the same terms and options, plus
// which query word matched which record word.
//
// Every request is checked before it is searched: a body that is not a JSON
// object, an unknown key or column, a value of the wrong type or out of
// range, too many words, queries or results raise RequestError with a
// sentence that names the fault. Nothing a request holds changes the
// service.
//
// Thread rules: Info, Search and Match may be called from many threads at
// once; their searches of the project run in parallel (in memory and in disk
// mode). Rows are read from the row file one request at a time.
#ifndef SORV_TOOLS_SEARCH_SERVICE_H_
#define SORV_TOOLS_SEARCH_SERVICE_H_

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/sorv/commands.h"
#include "tools/sorv/project.h"
#include "tools/sorv/query_runner.h"

namespace sorv {

// Objects keep the order of their keys: a query's words enter it in the
// order the request names them, and answers list rank and score first.
using Json = nlohmann::ordered_json;

// A request the service refuses; HTTP answers it with status 400.
class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& message) : std::runtime_error(message) {}
};

class SearchService {
 public:
  // `project` must outlive the service.
  SearchService(Project& project, const ServeLimits& limits);

  // The JSON object of `body`; raises RequestError when the body is over
  // the limit, not JSON or not an object.
  Json ParseBody(std::string_view body) const;

  // Records, columns, modules, version, limits and search defaults.
  Json Info() const;

  // {"fields": {column: text, ...}, "text": free text, options...} ->
  // {"words": [...], "results": [...]}.
  Json Search(const Json& request);

  // {"queries": [{"id": ..., "fields": ..., "text": ...}, ...], options...}
  // -> {"answers": [{"id": ..., "words": [...], "results": [...]}, ...]};
  // the options hold for every query of the batch.
  Json Match(const Json& request);

  const ServeLimits& limits() const { return limits_; }

 private:
  // The terms of one query object; `where` prefixes error messages.
  std::vector<QueryTerm> Terms(const Json& query, const std::string& where) const;
  Pelk::Sorv2::Host::QueryOptions Options(const Json& request) const;
  Json Answer(const std::vector<QueryTerm>& terms, const Pelk::Sorv2::Host::QueryOptions& options);
  Json HitJson(const Hit& hit, const std::vector<Pelk::Sorv2::Host::QueryWord>& words);
  std::string ColumnOfField(uint32_t field_id) const;

  Project& project_;
  const ServeLimits limits_;
  std::mutex rows_mutex_;  // the row file is read through one stream
};

}  // namespace sorv

#endif  // SORV_TOOLS_SEARCH_SERVICE_H_
