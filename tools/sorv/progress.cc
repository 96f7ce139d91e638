#include "tools/sorv/progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace sorv {

Progress::Progress(std::string what, std::string unit, uint64_t total, bool quiet)
    : what_(std::move(what)),
      unit_(std::move(unit)),
      total_(total),
      enabled_(!quiet && isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

Progress::~Progress() { Finish(); }

void Progress::Update(uint64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(250)) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? done / seconds : 0;
  if (total_ > 0 && rate > 0) {
    const double left = done < total_ ? (total_ - done) / rate : 0;
    std::fprintf(stderr, "\r%s: %llu/%llu %s, %.0f %s/s, %.0f s left   ", what_.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                 unit_.c_str(), rate, unit_.c_str(), left);
  } else {
    std::fprintf(stderr, "\r%s: %llu %s, %.0f %s/s   ", what_.c_str(),
                 static_cast<unsigned long long>(done), unit_.c_str(), rate, unit_.c_str());
  }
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
