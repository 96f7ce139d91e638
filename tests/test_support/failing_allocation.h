// Failing allocations for the out-of-memory tests: a test program that
// includes this header (in one source file) replaces operator new so that
// the n-th allocation of the calling thread after arming fails, and checks
// what a call ends with when it does.
#ifndef SORV_TESTS_TEST_SUPPORT_FAILING_ALLOCATION_H_
#define SORV_TESTS_TEST_SUPPORT_FAILING_ALLOCATION_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace {

// Allocations left before the one that fails; 0 when disarmed.
thread_local size_t g_untilFailure = 0;

void* Allocate(size_t size) {
  if (g_untilFailure != 0 && --g_untilFailure == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The replacements pair malloc with free by design.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace Pelk::Sorv2::testing {

// What `call` ends with when the n-th allocation inside it fails: 0 for
// success, the code of the library's SorvException, 10000 + the code of any
// other BaseException, -1 for std::bad_alloc and -2 for any other exception.
template <class Call>
int32_t OutcomeWithFailingAllocation(size_t n, Call&& call, std::string* argument) {
  g_untilFailure = n;
  int32_t outcome = 0;
  try {
    call();
  } catch (const SorvException& e) {
    outcome = e.GetErrorId();
    *argument = e.GetErrorArg();
  } catch (const BaseException& e) {
    outcome = 10000 + e.GetErrorId();
  } catch (const std::bad_alloc&) {
    outcome = -1;
  } catch (...) {
    outcome = -2;
  }
  g_untilFailure = 0;
  return outcome;
}

// Fails every allocation of `call` in turn, until it succeeds; `prepare`
// runs before each attempt, with every allocation granted, and
// `unchanged()` must hold after each failure.
template <class Call, class Prepare, class Unchanged>
void ExpectEveryFailureIsCode5(const char* name, Prepare prepare, Call call, const char* tag,
                               Unchanged unchanged) {
  for (size_t n = 1;; ++n) {
    prepare();
    std::string argument;
    const int32_t outcome = OutcomeWithFailingAllocation(n, call, &argument);
    if (outcome == 0) break;
    ASSERT_EQ(outcome, 5) << name << ", allocation " << n;
    if (*tag != 0) {
      EXPECT_EQ(argument, tag) << name;
    }
    ASSERT_TRUE(unchanged()) << name << ", allocation " << n;
  }
}

template <class Call, class Prepare>
void ExpectEveryFailureIsCode5(const char* name, Prepare prepare, Call call, const char* tag = "") {
  ExpectEveryFailureIsCode5(name, prepare, call, tag, [] { return true; });
}

}  // namespace Pelk::Sorv2::testing

#endif  // SORV_TESTS_TEST_SUPPORT_FAILING_ALLOCATION_H_
