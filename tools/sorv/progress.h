// Progress of a long run on standard error: done, rate and time left, on one
// line rewritten in place. Silent when standard error is not a terminal or
// when the user asked for quiet. Not thread-safe; used by the main thread.
#ifndef SORV_TOOLS_PROGRESS_H_
#define SORV_TOOLS_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace sorv {

class Progress {
 public:
  // `total` is the amount of work in `unit`s, or 0 when unknown.
  Progress(std::string what, std::string unit, uint64_t total, bool quiet);
  ~Progress();

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Reports `done` units; redraws at most a few times a second.
  void Update(uint64_t done);

  // Clears the line; called by the destructor too.
  void Finish();

 private:
  std::string what_;
  std::string unit_;
  uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace sorv

#endif  // SORV_TOOLS_PROGRESS_H_
