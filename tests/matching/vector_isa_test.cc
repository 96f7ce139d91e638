/*
 * Compares the forms of the vector code with each other and checks how the running form is chosen.
 * The first test collects one Answer per form that ForEachVectorIsa runs, then compares the first
 * two. The other tests query ActiveVectorIsa directly, one in this process and one in a child.
 */
#include "matching/vector_isa.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "pelk/sorv2/matching/ace.h"
#include "tests/matching/each_vector_isa.h"
#include "tests/matching/sample_names.h"

namespace Pelk::Sorv2 {
namespace {

// The same index built, fixated and queried in each form: code counts and
// every candidate list (order included) are identical.
TEST(VectorIsaTest, BothFormsBuildAndAnswerAlike) {
  // Drawn once from a fixed seed before the forms run, so both index and search the same strings.
  std::mt19937 rng(99);
  std::vector<std::u16string> names;
  for (int i = 0; i < 5000; ++i) names.push_back(samples::RandomName(rng));
  std::vector<std::u16string> queries;
  for (int i = 0; i < 300; ++i) queries.push_back(samples::Typo(names[rng() % names.size()], rng));

  struct Answer {
    std::vector<uint32_t> codeCounts;
    std::vector<std::vector<std::pair<uint32_t, uint8_t>>> lists;
  };
  std::vector<Answer> answers;
  ForEachVectorIsa([&] {
    Taker2Parameters params;
    ACE ace(params);
    for (uint32_t id = 0; id < names.size(); ++id)
      ace.Insert(static_cast<uint8_t>(names[id].size()), names[id].c_str(), id);
    ace.Fixate();
    Answer answer;
    const ACEProc<uint64_t>& proc = ace.GetProc();
    // Copied out because the ACE object ends with this lambda call.
    answer.codeCounts.assign(proc.GetColsFreq(), proc.GetColsFreq() + proc.GetCodeColumns());
    QueryParameters qp;
    qp.SetMinACEThreshold(0.5f);
    for (const auto& q : queries) {
      std::vector<ResItem> results;
      ace.Search(static_cast<uint8_t>(q.size()), q.c_str(), results, qp);
      // Added even when nothing was found, so list i belongs to query i in both answers.
      auto& list = answer.lists.emplace_back();
      for (const ResItem& r : results) list.emplace_back(r.GetRecoffs(), r.GetScoreByte());
    }
    answers.push_back(std::move(answer));
  });
  if (answers.size() < 2) GTEST_SKIP() << "this CPU runs the baseline form only";
  // At least 151 of the 300 queries must find something.
  size_t found = 0;
  for (const auto& list : answers[0].lists) found += !list.empty();
  EXPECT_GT(found, queries.size() / 2);  // the lists compared are not empty
  EXPECT_EQ(answers[0].codeCounts, answers[1].codeCounts);
  EXPECT_EQ(answers[0].lists, answers[1].lists);
}

TEST(VectorIsaTest, WideFormRunsWhereTheCpuHasIt) {
  // Any set value skips the test, even an empty one.
  if (getenv("SORV_VECTOR_ISA") != nullptr) GTEST_SKIP() << "SORV_VECTOR_ISA is set";
  EXPECT_EQ(ActiveVectorIsa(), CpuHasAvx2() ? VectorIsa::kAvx2 : VectorIsa::kBaseline);
}

// The environment decides at first use; a child process starts afresh.
TEST(VectorIsaDeathTest, EnvironmentForcesTheBaselineForm) {
  // This style re-executes the test program, whereas a plain fork would inherit a form already
  // chosen by an earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SORV_VECTOR_ISA", "baseline", 1);
        _exit(ActiveVectorIsa() == VectorIsa::kBaseline ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Pelk::Sorv2
