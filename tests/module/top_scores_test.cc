#include "module/top_scores.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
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
    TopScores top(c.count);
    for (uint16_t s : c.scores) top.Add(s);
    EXPECT_EQ(top.Floor(), c.floor) << c.name;
  }
}

TEST(TopScoresTest, ScoresAddedByManyThreadsCountTogether) {
  // Each of four threads adds a quarter of the scores 1..4000, none of
  // them holding ten of the best: the floor is the tenth best of all.
  TopScores top(10);
  std::vector<std::thread> threads;
  for (uint16_t t = 0; t < 4; ++t) {
    threads.emplace_back([&top, t] {
      for (uint16_t s = 1 + t; s <= 4000; s += 4) top.Add(s);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(top.Floor(), 3991);
}

TEST(TopScoresTest, RaisedFloorStaysUntilTheScoresPassIt) {
  TopScores top(2);
  top.Raise(500);
  top.Add(300);
  top.Add(900);
  EXPECT_EQ(top.Floor(), 500);  // 300 is below the floor
  top.Raise(400);
  EXPECT_EQ(top.Floor(), 500);  // a lower floor changes nothing
  top.Add(700);
  EXPECT_EQ(top.Floor(), 700);
}

}  // namespace
}  // namespace Pelk::Sorv2
