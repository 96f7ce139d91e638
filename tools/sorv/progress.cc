/*
 * Draws a single status line on standard error and rewrites it in place. Update decides whether a
 * redraw is due and has Line compose the text; Finish erases it. The flag drawn_ links them: it is
 * set by a draw and cleared by Finish, so Finish can be called repeatedly and prints nothing if no
 * line is showing.
 */
#include "tools/sorv/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace sorv {

// last_draw_ starts at the start time, so a run shorter than 250 ms draws nothing.
Progress::Progress(std::string what, std::string unit, bool quiet)
    : what_(std::move(what)),
      unit_(std::move(unit)),
      enabled_(!quiet && isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

Progress::~Progress() { Finish(); }

std::string Progress::Line(const std::string& what, const std::string& unit, uint64_t done,
                           double fraction, double seconds) {
  std::string line = what + ": " + std::to_string(done) + " " + unit;
  if (seconds <= 0) return line;
  char text[96];
  std::snprintf(text, sizeof text, ", %.0f %s/s", done / seconds, unit.c_str());
  line += text;
  if (fraction > 0 && fraction <= 1) {
    // Assumes the rest goes at the average pace so far: 10 s at fraction 0.25 leaves 10 * 0.75 /
    // 0.25 = 30 s. Both units round up, so 121 s reads "3 min left".
    const double left = seconds * (1 - fraction) / fraction;
    if (left >= 120)
      std::snprintf(text, sizeof text, ", %.0f min left", std::ceil(left / 60));
    else
      std::snprintf(text, sizeof text, ", %.0f s left", std::ceil(left));
    line += text;
  }
  return line;
}

void Progress::Update(uint64_t done, double fraction) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(250)) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The erase code after the text removes the tail of a longer previous line.
  std::fprintf(stderr, "\r%s\033[K", Line(what_, unit_, done, fraction, seconds).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace sorv
