/*
 * Checks a CSV reader on small files: quoting, delimiters, the byte order mark, column lookup and
 * error messages. Each test writes its text to a temporary file through the fixture and opens a
 * reader on the path. The reader takes the first record as the header, and Next then delivers one
 * record per call until it returns false. Problems are raised as CliError, whose text the tests
 * search for the file, the line and the cause.
 */
#include "tools/sorv/csv_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/sorv/cli_error.h"

namespace sorv {
namespace {

class CsvReaderTest : public testing::Test {
 protected:
  // The process id keeps test programs that run at the same time apart; within one process each
  // call overwrites the same file. Binary mode keeps the line ends as given, and the unnamed
  // stream closes at the end of its statement, before a reader opens the file.
  std::string Write(const std::string& text) {
    path_ = (std::filesystem::temp_directory_path() /
             ("csv_reader_test_" + std::to_string(::getpid()) + ".csv"))
                .string();
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // The message of the CliError that reading all of `text` raises.
  std::string ErrorOf(const std::string& text) {
    try {
      // Built inside the try block, so errors raised while opening the file or reading the header
      // are caught like those from Next. An empty result means that no error came.
      CsvReader reader(Write(text), ',');
      std::vector<std::string> fields;
      while (reader.Next(fields)) {
      }
    } catch (const CliError& e) {
      return e.what();
    }
    return "";
  }

  std::string path_;
};

TEST_F(CsvReaderTest, ReadsQuotingAndBlanksAfterTheDelimiter) {
  CsvReader reader(Write("id, name, town\n"
                         "rec-1, smith, \"new york, ny\"\n"
                         "rec-2,\"o\"\"brien\",\n"
                         "\n"
                         "rec-3, \"two\nlines\", x\n"),
                   ',');
  EXPECT_EQ(reader.header(), (std::vector<std::string>{"id", "name", "town"}));
  std::vector<std::string> f;
  ASSERT_TRUE(reader.Next(f));
  EXPECT_EQ(f, (std::vector<std::string>{"rec-1", "smith", "new york, ny"}));
  EXPECT_EQ(reader.line(), 2u);
  ASSERT_TRUE(reader.Next(f));
  // A doubled quote inside quotes stands for one quote, and the comma at the end of the line opens
  // a third, empty field.
  EXPECT_EQ(f, (std::vector<std::string>{"rec-2", "o\"brien", ""}));
  ASSERT_TRUE(reader.Next(f));
  EXPECT_EQ(f, (std::vector<std::string>{"rec-3", "two\nlines", "x"}));
  EXPECT_EQ(reader.line(), 5u);
  EXPECT_FALSE(reader.Next(f));
}

TEST_F(CsvReaderTest, OtherDelimiter) {
  CsvReader reader(Write("a;b\n1;2,3\n"), ';');
  std::vector<std::string> f;
  ASSERT_TRUE(reader.Next(f));
  EXPECT_EQ(f, (std::vector<std::string>{"1", "2,3"}));
}

TEST_F(CsvReaderTest, ErrorsNameFileAndLine) {
  const std::string wrong_count = ErrorOf("a,b\n1,2\n1,2,3\n");
  EXPECT_NE(wrong_count.find(path_ + ":3:"), std::string::npos) << wrong_count;
  EXPECT_NE(wrong_count.find("3 fields"), std::string::npos) << wrong_count;

  const std::string bad_quote = ErrorOf("a,b\n1,\"x\"y\n");
  EXPECT_NE(bad_quote.find(path_ + ":2:"), std::string::npos) << bad_quote;
  EXPECT_NE(bad_quote.find("malformed"), std::string::npos) << bad_quote;

  const std::string open_quote = ErrorOf("a,b\n1,2\n3,\"never closed\n");
  EXPECT_NE(open_quote.find(path_ + ":3:"), std::string::npos) << open_quote;

  // C3 opens a two-byte sequence and needs a byte from 80 to BF next; the parenthesis is 28.
  const std::string bad_utf8 = ErrorOf("a,b\n1,2\n1,\xC3(\n");
  EXPECT_NE(bad_utf8.find(path_ + ":3: invalid UTF-8"), std::string::npos) << bad_utf8;

  // The length 14 is passed because a string built from the bare literal would end at the NUL.
  const std::string nul = ErrorOf(std::string("a,b\n1,2\n1,x\0y\n", 14));
  EXPECT_NE(nul.find(path_ + ":3: a NUL byte"), std::string::npos) << nul;

  EXPECT_NE(ErrorOf("").find("empty"), std::string::npos);
}

TEST_F(CsvReaderTest, ByteOrderMarkIsSkipped) {
  // If the mark were kept, it would become part of the first column's name and the lookup would
  // fail.
  CsvReader reader(Write("\xEF\xBB\xBFrec_id,name\n1,smith\n"), ',');
  EXPECT_EQ(reader.ColumnIndex("rec_id"), 0u);
}

TEST_F(CsvReaderTest, OneColumnHeaderNamesTheLikelyDelimiter) {
  struct Case {
    const char* text;
    char delimiter;
    const char* hint;  // nullptr: no hint
  } cases[] = {
      {"rec_id;name;town\n1;a;b\n", ',', "is the delimiter ;?"},
      {"rec_id\tname\n1\ta\n", ',', "is the delimiter \\t?"},
      {"rec_id,name|town\n", ';', "is the delimiter ,?"},
      {"rec_id\n1\n", ',', nullptr},        // one column, no other delimiter
      {"rec_id,name\n1,a\n", ',', nullptr},  // the header splits: no guess
  };
  for (const auto& c : cases) {
    CsvReader reader(Write(c.text), c.delimiter);
    try {
      // No header has this column, so the call must throw in every case; only the hint in the
      // message differs.
      reader.ColumnIndex("town_missing");
      FAIL() << c.text;
    } catch (const CliError& e) {
      const std::string message = e.what();
      if (c.hint)
        EXPECT_NE(message.find(c.hint), std::string::npos) << message;
      else
        EXPECT_EQ(message.find("delimiter"), std::string::npos) << message;
    }
  }
}

TEST_F(CsvReaderTest, UnknownColumnListsTheColumns) {
  CsvReader reader(Write("id,given_name,surname\n"), ',');
  // The index counts from 0 in header order.
  EXPECT_EQ(reader.ColumnIndex("surname"), 2u);
  try {
    reader.ColumnIndex("town");
    FAIL();
  } catch (const CliError& e) {
    EXPECT_NE(std::string(e.what()).find("id, given_name, surname"), std::string::npos);
  }
}

}  // namespace
}  // namespace sorv
