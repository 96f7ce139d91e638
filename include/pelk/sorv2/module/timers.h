// Two small stopwatches for hosts that time their calls into the library.
//
// Timer_us counts in ticks of the monotonic clock and reports microseconds.
// milTimer keeps wall-clock timestamps (whole seconds and milliseconds) for
// Stop() and raw monotonic ticks for StopC().
//
// Thread safety: none; a timer belongs to one thread at a time.
#ifndef PELK_SORV2_MODULE_TIMERS_H_
#define PELK_SORV2_MODULE_TIMERS_H_

#include <cstdint>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API Timer_us {
 public:
  Timer_us();

  // Marks the start.
  void start_timer();
  // Marks the stop; returns the microseconds since the start.
  double stop_timer();
  // Like stop_timer, and the same instant becomes the next start, so
  // successive reads measure consecutive laps.
  double read_timer();

 private:
  double Microseconds() const;

  int64_t m_start = 0;      // ticks
  int64_t m_stop = 0;       // ticks
  int64_t m_frequency = 1;  // ticks per second
};

}  // namespace Pelk::Sorv2

class PELK_SORV_API milTimer {
 public:
  // A wall-clock time: seconds since the epoch and the milliseconds past
  // them (0..999).
  struct TimeStamp {
    int64_t time = 0;
    uint16_t millitm = 0;
  };

  milTimer() = default;

  // Marks the start on both clocks.
  void Start();
  // Marks the stop on the wall clock; returns the milliseconds since Start.
  int64_t Stop();
  // Marks the stop on the monotonic clock; returns the ticks since Start.
  int64_t StopC();

  static TimeStamp Now();
  // (later.time - earlier.time) * 1000 + later.millitm - earlier.millitm.
  static int64_t ElapsedMilliseconds(const TimeStamp& earlier, const TimeStamp& later);

 private:
  TimeStamp m_startTime;
  TimeStamp m_stopTime;
  int64_t m_startCount = 0;  // ticks
  int64_t m_stopCount = 0;   // ticks
};

#endif  // PELK_SORV2_MODULE_TIMERS_H_
