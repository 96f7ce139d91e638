// Running out of memory anywhere behind the host-facing calls surfaces as
// the library's error (code 5, or a search piece's task failure), never as
// std::bad_alloc, so that a host catching BaseException sees every failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pelk/base.h"
#include "pelk/sorv2/host/database.h"
#include "pelk/sorv2/host/query.h"
#include "pelk/sorv2/host/results.h"
#include "test_support/failing_allocation.h"

namespace Pelk::Sorv2::Host {
namespace {

using Pelk::Sorv2::testing::OutcomeWithFailingAllocation;

TEST(HostOutOfMemoryTest, EveryCallFailsWithTheLibrarysError) {
#if defined(__SANITIZE_THREAD__)
  // The search builds parts of its state under std::call_once; a once
  // function that throws leaves ThreadSanitizer's once guard taken.
  GTEST_SKIP() << "an exception leaving std::call_once hangs under ThreadSanitizer";
#endif
  const std::string names[] = {"anna meier berlin", "hans mueller hamburg", "peter schmidt bremen"};
  std::optional<Database> db;
  size_t n = 1;
  for (;; ++n) {
    db.reset();
    std::string argument;
    const int32_t outcome = OutcomeWithFailingAllocation(
        n,
        [&] {
          db.emplace(Database::InMemory());
          for (uint64_t id = 1; id <= 30; ++id) db->AddRecord(id, {{1, names[id % 3]}});
          db->Finish();
          Query query;
          query.AddField(1, "ana maier");
          for (const Hit& hit : db->Search(query)) EXPECT_GT(hit.record_id, 0u);
        },
        &argument);
    if (outcome == 0) break;
    ASSERT_TRUE(outcome == eErrOutOfMemory || outcome == 10000 + eErrTaskFailed)
        << "allocation " << n << ": " << outcome;
  }
  EXPECT_GT(n, 100u);
}

}  // namespace
}  // namespace Pelk::Sorv2::Host
