// Progress of a long run on standard error: items done, their rate and the
// time left, on one line rewritten in place. Silent when standard error is
// not a terminal or when the user asked for quiet. Not thread-safe; used by
// the main thread.
#ifndef SORV_TOOLS_PROGRESS_H_
#define SORV_TOOLS_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace sorv {

class Progress {
 public:
  // `unit` names the items counted ("records", "queries").
  Progress(std::string what, std::string unit, bool quiet);
  ~Progress();

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Reports `done` items and the share of the whole work they are (0..1;
  // negative when unknown), from which the time left follows. Cheap enough
  // to call for every item: redraws at most a few times a second.
  void Update(uint64_t done, double fraction);

  // Clears the line; called by the destructor too.
  void Finish();

  // The text of one progress line, e.g. "match: 1200 queries, 400 queries/s,
  // 7 s left".
  static std::string Line(const std::string& what, const std::string& unit, uint64_t done,
                          double fraction, double seconds);

 private:
  std::string what_;
  std::string unit_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace sorv

#endif  // SORV_TOOLS_PROGRESS_H_
