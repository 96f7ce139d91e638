/*
 * Measures elapsed time in two ways. Timer_us takes differences of a steady tick counter and gives
 * microseconds, while milTimer records both that counter and the system clock at Start, for StopC
 * and Stop to compare with. A start call must come before the reading that relies on it.
 */
#include "pelk/sorv2/module/timers.h"

#include <chrono>

namespace {

using Counter = std::chrono::steady_clock;

// With a numerator of 1, the denominator is the number of ticks per second.
static_assert(Counter::period::num == 1, "the counter ticks a whole fraction of a second");

constexpr int64_t kCounterFrequency = Counter::period::den;

int64_t CounterNow() { return Counter::now().time_since_epoch().count(); }

}  // namespace

namespace Pelk::Sorv2 {

Timer_us::Timer_us() : m_frequency(kCounterFrequency) {}

void Timer_us::start_timer() { m_start = CounterNow(); }

// Leaves the start alone, so repeated calls all measure from the same start.
double Timer_us::stop_timer() {
  m_stop = CounterNow();
  return Microseconds();
}

// The stop becomes the next start, so successive readings join without a gap.
double Timer_us::read_timer() {
  m_stop = CounterNow();
  const double elapsed = Microseconds();
  m_start = m_stop;
  return elapsed;
}

double Timer_us::Microseconds() const {
  return static_cast<double>(m_stop - m_start) / static_cast<double>(m_frequency) * 1000000.0;
}

}  // namespace Pelk::Sorv2

void milTimer::Start() {
  m_startTime = Now();
  m_startCount = CounterNow();
}

// Follows the system clock, so an adjustment of that clock between Start and Stop shows in the
// result.
int64_t milTimer::Stop() {
  m_stopTime = Now();
  return ElapsedMilliseconds(m_startTime, m_stopTime);
}

// Returns raw counter ticks, not milliseconds.
int64_t milTimer::StopC() {
  m_stopCount = CounterNow();
  return m_stopCount - m_startCount;
}

milTimer::TimeStamp milTimer::Now() {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const auto now = std::chrono::floor<milliseconds>(std::chrono::system_clock::now());
  const auto whole = std::chrono::floor<seconds>(now);
  return TimeStamp{whole.time_since_epoch().count(),
                   static_cast<uint16_t>((now - whole).count())};
}

int64_t milTimer::ElapsedMilliseconds(const TimeStamp& earlier, const TimeStamp& later) {
  // From 10 s 900 ms to 12 s 100 ms gives 2000 + 100 - 900 = 1200.
  return (later.time - earlier.time) * 1000 + static_cast<int64_t>(later.millitm) -
         static_cast<int64_t>(earlier.millitm);
}
