// CRC-32C, the checksum trailer and its checks.

#include "pelk/sorv2/foundations/checksum.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {
namespace {

std::string WriteSummed(const std::string& content) {
  std::ostringstream out(std::ios::binary);
  ChecksumWriter writer(out.rdbuf());
  std::ostream summed(&writer);
  summed << content;
  EXPECT_TRUE(writer.FinishWithTrailer());
  return out.str();
}

TEST(ChecksumTest, Crc32cOfKnownTexts) {
  EXPECT_EQ(Crc32c(0, "", 0), 0u);
  EXPECT_EQ(Crc32c(0, "123456789", 9), 0xE3069283u);
  // Running sums over pieces equal the sum of the whole, whatever the cut.
  const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  const uint32_t whole = Crc32c(0, text.data(), text.size());
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(Crc32c(Crc32c(0, text.data(), cut), text.data() + cut, text.size() - cut), whole);
  }
}

// An empty vector's data() may be null; writing none of it adds nothing
// (and hands memcpy no null pointer, which the sanitizer build reports).
TEST(ChecksumTest, EmptyWritesWithoutDataAddNothing) {
  std::ostringstream out(std::ios::binary);
  ChecksumWriter writer(out.rdbuf());
  std::ostream summed(&writer);
  summed.write(nullptr, 0);
  summed << "abc";
  summed.write(nullptr, 0);
  EXPECT_TRUE(writer.FinishWithTrailer());
  EXPECT_EQ(out.str(), WriteSummed("abc"));
}

TEST(ChecksumTest, TrailerIsVerifiedAndLocatesTheContent) {
  const std::string content(1000, 'a');
  const std::string file = WriteSummed(content);
  ASSERT_EQ(file.size(), content.size() + kChecksumTrailerBytes);

  std::istringstream in(file, std::ios::binary);
  const CheckedFile checked = VerifyFileChecksum(in, "f");
  EXPECT_TRUE(checked.hasTrailer);
  EXPECT_EQ(checked.contentBytes, content.size());
  EXPECT_EQ(checked.crc, Crc32c(0, content.data(), content.size()));
  EXPECT_EQ(in.tellg(), 0);
  in.seekg(static_cast<std::streamoff>(content.size()));
  RequireContentEnd(in, checked, "f");
  in.seekg(10);
  EXPECT_THROW(RequireContentEnd(in, checked, "f"), SorvException);

  // A file without a trailer passes; all of it is content.
  std::istringstream old(content, std::ios::binary);
  const CheckedFile plain = VerifyFileChecksum(old, "f");
  EXPECT_FALSE(plain.hasTrailer);
  EXPECT_EQ(plain.contentBytes, content.size());
}

TEST(ChecksumTest, EveryChangedByteIsFound) {
  const std::string file = WriteSummed("a short file of records");
  for (size_t at = 0; at < file.size(); ++at) {
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = file;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      std::istringstream in(damaged, std::ios::binary);
      bool refused = false;
      try {
        const CheckedFile checked = VerifyFileChecksum(in, "/data/x.db");
        // A damaged magic leaves a file without trailer whose layout then
        // ends before the file does.
        in.seekg(static_cast<std::streamoff>(file.size() - kChecksumTrailerBytes));
        RequireContentEnd(in, checked, "/data/x.db");
      } catch (const SorvException& e) {
        refused = true;
        EXPECT_EQ(e.GetErrorId(), 507);
        EXPECT_NE(std::string(e.what()).find("/data/x.db is damaged"), std::string::npos);
      }
      EXPECT_TRUE(refused) << "byte " << at << " flipped by " << int{flip};
    }
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
