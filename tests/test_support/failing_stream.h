// An output stream that takes a fixed number of bytes and then fails, for
// checking that every write is checked: a write that runs past the room
// stores what fits and reports the short count.
#ifndef SORV_TESTS_TEST_SUPPORT_FAILING_STREAM_H_
#define SORV_TESTS_TEST_SUPPORT_FAILING_STREAM_H_

#include <cstddef>
#include <ostream>
#include <streambuf>

namespace Pelk::Sorv2 {

class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(size_t room) : m_room(room) {}

 protected:
  int_type overflow(int_type c) override {
    if (m_room == 0) return traits_type::eof();
    --m_room;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    const std::streamsize taken = n < std::streamsize(m_room) ? n : std::streamsize(m_room);
    m_room -= size_t(taken);
    return taken;
  }

 private:
  size_t m_room;
};

// A stream that fails once `room` bytes are written.
class FailingStream : public std::ostream {
 public:
  explicit FailingStream(size_t room) : std::ostream(nullptr), m_buf(room) { rdbuf(&m_buf); }

 private:
  FailingBuf m_buf;
};

}  // namespace Pelk::Sorv2

#endif  // SORV_TESTS_TEST_SUPPORT_FAILING_STREAM_H_
