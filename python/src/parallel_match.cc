/*
 * Runs the queries of a match on several threads and returns their rows in query order. Workers
 * draw batch numbers from a shared counter and write each batch's rows to a vector of its own, so
 * only the first error needs a lock. Once all workers are joined, the vectors are concatenated by
 * batch number, which restores the query order whichever worker finished first.
 */
#include "python/src/parallel_match.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace pelkpy {

using Pelk::Sorv2::Host::Query;
using Pelk::Sorv2::Host::QueryOptions;
using Pelk::Sorv2::Host::Results;

namespace {

// Queries are handed out in small batches: one atomic step per batch keeps
// the workers apart without making the last ones wait long.
constexpr uint64_t kBatch = 8;

void SearchOne(const Pelk::Sorv2::Host::Database& db, const MatchQueries& queries,
               const QueryOptions& options, uint64_t q, std::vector<MatchRow>& rows) {
  Query query(options);
  const size_t fields = queries.field_ids.size();
  for (size_t f = 0; f < fields; ++f)
    query.AddField(queries.field_ids[f], queries.cells[q * fields + f]);
  const Results results = db.Search(query);
  if (results.empty()) {
    rows.push_back(MatchRow{q, 0, 0, 0});
    return;
  }
  // The store's items are read in place; a Hit value would copy the
  // matched words, which match does not report.
  const auto& items = results.store()->GetResults();
  for (size_t i = 0; i < results.size(); ++i)
    rows.push_back(MatchRow{q, static_cast<uint32_t>(i + 1), items[i].GetRecID(),
                            items[i].GetScoreInt()});
}

}  // namespace

std::vector<MatchRow> MatchAll(const Pelk::Sorv2::Host::Database& db, const MatchQueries& queries,
                               const QueryOptions& options, unsigned threads) {
  // Rounded up: 20 queries make (20 + 7) / 8 = 2 batches, the second with 4 queries. Eight
  // requested threads then shrink to 2; without queries one thread remains and finds nothing to
  // do.
  const uint64_t batches = (queries.count + kBatch - 1) / kBatch;
  threads = static_cast<unsigned>(std::clamp<uint64_t>(batches, 1, std::max(threads, 1u)));
  std::vector<std::vector<MatchRow>> rows_of_batch(batches);
  std::atomic<uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;

  auto work = [&] {
    try {
      for (uint64_t b; !failed.load(std::memory_order_relaxed) &&
                       (b = next.fetch_add(1, std::memory_order_relaxed)) < batches;) {
        const uint64_t end = std::min(queries.count, (b + 1) * kBatch);
        for (uint64_t q = b * kBatch; q < end; ++q)
          SearchOne(db, queries, options, q, rows_of_batch[b]);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(error_mutex);
      if (!error) error = std::current_exception();
      // The other workers finish the batch they are in and take no further one.
      failed = true;
    }
  };
  std::vector<std::jthread> workers;
  // The calling thread is the remaining worker, hence the start at 1.
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  // Joining also makes the workers' writes visible here, so `error` and the rows are read without
  // the lock.
  workers.clear();  // joins
  if (error) std::rethrow_exception(error);

  std::vector<MatchRow> rows;
  size_t total = 0;
  for (const auto& batch : rows_of_batch) total += batch.size();
  rows.reserve(total);
  for (const auto& batch : rows_of_batch) rows.insert(rows.end(), batch.begin(), batch.end());
  return rows;
}

}  // namespace pelkpy
