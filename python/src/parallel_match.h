// Many searches of one database on several threads: the engine of
// pelk.Database.match. It runs without the GIL and touches no Python
// object; the caller converts the queries before and the hits after.
#ifndef PELK_PYTHON_PARALLEL_MATCH_H_
#define PELK_PYTHON_PARALLEL_MATCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pelk/sorv2/host.h"

namespace pelkpy {

// The queries of a match: query q's text for field field_ids[f] is
// cells[q * field_ids.size() + f].
struct MatchQueries {
  std::vector<uint32_t> field_ids;
  std::vector<std::string> cells;
  uint64_t count = 0;
};

// One output row: a hit of query `query`, or rank 0 for a query without
// hits.
struct MatchRow {
  uint64_t query;
  uint32_t rank;       // 1-based; 0: no hits
  uint64_t record_id;  // 0 when rank is 0
  uint16_t score;      // the library's fixed-point score (1/50000 steps)
};

// The rows of every query in query order, each query's hits best first.
// `threads` workers (at least one, at most one per query) take queries in
// turn; the first error of any worker is raised after all have stopped.
std::vector<MatchRow> MatchAll(const Pelk::Sorv2::Host::Database& db, const MatchQueries& queries,
                               const Pelk::Sorv2::Host::QueryOptions& options, unsigned threads);

}  // namespace pelkpy

#endif  // PELK_PYTHON_PARALLEL_MATCH_H_
