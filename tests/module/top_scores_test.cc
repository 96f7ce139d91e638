#include "module/top_scores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Pelk::Sorv2 {
namespace {

TEST(TopScoresTest, FloorIsTheCountthBestScoreOnceThereAreThatMany) {
  struct Case {
    const char* name;
    uint32_t count;
    std::vector<uint16_t> scores;
    uint16_t floor;
  };
  const Case cases[] = {
      {"no count keeps no floor", 0, {500, 400, 300}, 0},
      {"fewer scores than the count", 3, {500, 400}, 0},
      {"exactly the count", 3, {300, 500, 400}, 300},
      {"lower scores change nothing", 2, {500, 400, 100, 200}, 400},
      {"higher scores raise it", 2, {100, 200, 500, 400}, 400},
      {"ties count as many", 3, {400, 400, 400, 100}, 400},
  };
  for (const Case& c : cases) {
    TopScores top(c.count, nullptr);
    for (uint16_t s : c.scores) top.Add(s);
    EXPECT_EQ(top.Floor(), c.floor) << c.name;
  }
}

TEST(TopScoresTest, PiecesShareTheHighestFloor) {
  std::atomic<uint16_t> shared{0};
  TopScores first(2, &shared), second(2, &shared);
  first.Add(300);
  first.Add(200);
  EXPECT_EQ(second.Floor(), 200);  // from the first piece
  second.Add(100);
  second.Add(50);
  EXPECT_EQ(second.Floor(), 200);  // its own floor is lower
  second.Add(900);
  second.Add(800);
  EXPECT_EQ(first.Floor(), 800);
}

}  // namespace
}  // namespace Pelk::Sorv2
