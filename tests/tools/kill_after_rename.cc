// A test hook for crash safety, loaded with LD_PRELOAD: the process is
// killed (SIGKILL, as a power cut would stop it) right after its N-th
// successful rename(), N taken from SORV_KILL_AFTER_RENAME. Without the
// variable, rename() behaves as usual.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  static const char* const limit = std::getenv("SORV_KILL_AFTER_RENAME");
  static int renamed = 0;
  const int result = real(from, to);
  if (result == 0 && limit != nullptr && ++renamed == std::atoi(limit)) raise(SIGKILL);
  return result;
}
