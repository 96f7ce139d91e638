/*
 * Exercises two timers against the real clock: one reports elapsed microseconds as a double, the
 * other measures both by a wall-clock stamp and by steady-clock ticks. The clock tests sleep for a
 * known time and mostly assert lower bounds, because a sleep lasts at least as long as asked but
 * may overrun. Only the subtraction of two stamps is checked on fixed values.
 */
#include "pelk/sorv2/module/timers.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace Pelk::Sorv2 {
namespace {

TEST(TimerUsTest, StopAfterStartIsNonNegativeAndCoversASleep) {
  Timer_us timer;
  timer.start_timer();
  EXPECT_GE(timer.stop_timer(), 0.0);

  // The same object is started a second time; 2 ms are 2000 in the unit of stop_timer.
  timer.start_timer();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(timer.stop_timer(), 2000.0);
}

TEST(TimerUsTest, ReadTimerMeasuresConsecutiveLaps) {
  Timer_us timer;
  timer.start_timer();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const double first = timer.read_timer();
  const double second = timer.read_timer();
  EXPECT_GE(first, 30000.0);
  // The second lap starts where the first ended, so it holds no sleep.
  EXPECT_GE(second, 0.0);
  EXPECT_LT(second, first);
}

TEST(MilTimerTest, ElapsedMillisecondsAddsAThousandPerSecond) {
  struct Case {
    milTimer::TimeStamp earlier, later;
    int64_t expected;
  };
  // Seconds count a thousand each and the millisecond parts may differ by a negative amount: from
  // 10.950 to 13.050 is 3 * 1000 + (50 - 950) = 2100.
  const Case cases[] = {
      {{10, 100}, {10, 350}, 250},
      {{10, 950}, {11, 50}, 100},    // over one second boundary
      {{10, 950}, {13, 50}, 2100},   // over three
      {{10, 0}, {12, 0}, 2000},
      {{1766428143, 999}, {1766428144, 0}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(milTimer::ElapsedMilliseconds(c.earlier, c.later), c.expected)
        << c.earlier.time << "." << c.earlier.millitm << " -> " << c.later.time << "."
        << c.later.millitm;
  }
}

TEST(MilTimerTest, NowSplitsTheWallClockIntoSecondsAndMilliseconds) {
  // The bounds are floored because the stamp holds whole milliseconds: an unfloored 5.7 ms before
  // would exceed a stamp of 5.
  const auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const milTimer::TimeStamp now = milTimer::Now();
  const auto after = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  EXPECT_LT(now.millitm, 1000);
  const int64_t ms = now.time * 1000 + now.millitm;
  EXPECT_GE(ms, before.time_since_epoch().count());
  EXPECT_LE(ms, after.time_since_epoch().count());
}

TEST(MilTimerTest, StopAndStopCMeasureTheirOwnClocks) {
  milTimer timer;
  timer.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Both wall-clock readings are cut to whole milliseconds, which can lose
  // one.
  EXPECT_GE(timer.Stop(), 19);
  // StopC counts in ticks of steady_clock, so the 20 ms are converted to that clock's own
  // duration.
  EXPECT_GE(timer.StopC(), std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::milliseconds(20))
                               .count());
}

}  // namespace
}  // namespace Pelk::Sorv2
