/*
 * Checks the descriptions of SorvException, its copies and its handling through base classes, and
 * then the limits enforced by ValidateRWIndexArgs. A code selects a fixed description, and codes
 * without a text of their own share a default one. The argument is kept apart from the description
 * and joined to it only in what().
 */
#include "pelk/sorv2/foundations/sorv_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace Pelk::Sorv2 {
namespace {

TEST(SorvExceptionTest, DescriptionOfEveryCode) {
  const std::string kDefault = "SorvExceptionDefault";
  const struct {
    int32_t code;
    std::string text;
  } kRows[] = {
      {500, "NameAlreadyExists"},
      {501, "DiskWriteError"},
      {502, "DiskReadError"},
      {503,
       "This database was stored with a different version that cannot be loaded any more. "
       "Please reimport the database."},
      {504, kDefault},
      {505, kDefault},
      {506, kDefault},
      {507, kDefault},
      {508, "BadCall"},
      {509, "InconsistentLoading"},
      {510, "InconsistentSaving"},
      {511, kDefault},
      {514, kDefault},
      {515,
       "\nThe difference between two successive fieldID's is larger than 63!\n Reduce fieldID "
       "dynamic range. with Errno: 64"},
      {516,
       "\nThe difference between two successive SubfieldID's is larger than 1\n Subfields must "
       "be numbered as 1,2,3...etc. Errno: 65"},
      {517,
       "\nThe word entries are not sequential (in both fieldID and subfiedlID)\n Correct entry "
       "order Errno: 66"},
      {518, "\nThe fieldID value 0 is reserved for search or only. \n Correct entry. Errno: 67"},
      {519, "\nUnexpected move (should be Down). \n Check coding! Errno: 68"},
      {520, "\nRecID must be > 0 \n Check call! Errno: 69"},
      {521, "\nA RecID not found or in error! Errno: 70"},
      {522, "\nMultithreading error! Errno: 71"},
      {1, kDefault},
      {3, kDefault},
      {5, kDefault},
      {8, kDefault},
      {17, kDefault},
      {523, kDefault},
  };
  // Texts are compared character for character, line breaks included, so a change of wording has
  // to be made here as well. The Errno number inside a text is part of that text and differs from
  // the code: 515 carries 64.
  for (const auto& row : kRows) {
    EXPECT_EQ(SorvException(row.code).GetErrorDescription(), row.text) << row.code;
    // The argument is never part of the description.
    EXPECT_EQ(SorvException(row.code, "/tmp/x").GetErrorDescription(), row.text) << row.code;
  }
}

TEST(SorvExceptionTest, CopiesKeepCodeArgumentAndDescription) {
  const SorvException original(SorvException::WrongVersion, "module 3");
  const SorvException copy(original);
  EXPECT_EQ(copy.GetErrorId(), 503);
  EXPECT_EQ(copy.GetErrorArg(), "module 3");
  // Starts with another code and no argument, so the assignment has to replace all of it.
  SorvException assigned(1);
  assigned = original;
  EXPECT_EQ(assigned.GetErrorId(), 503);
  EXPECT_EQ(assigned.GetErrorArg(), "module 3");
  EXPECT_EQ(assigned.GetErrorDescription(), original.GetErrorDescription());
  // Compares the characters, since the two objects need not share one buffer.
  EXPECT_STREQ(assigned.what(), original.what());
}

TEST(SorvExceptionTest, CaughtAsBaseOrStdExceptionWithDescriptionAndArgument) {
  // Caught by reference: a catch by value would cut the object down to its base and lose the
  // derived description.
  try {
    throw SorvException(3, "/data/base");
  } catch (const BaseException& e) {
    EXPECT_EQ(e.GetErrorId(), 3);
    // Dispatches to the derived description through the base reference.
    EXPECT_EQ(e.GetErrorDescription(), "SorvExceptionDefault");
  }
  try {
    throw SorvException(502, "text store");
  } catch (const std::exception& e) {
    // The full message is the description, a colon with a space, and the argument.
    EXPECT_STREQ(e.what(), "DiskReadError: text store");
  }
  try {
    throw SorvException(501);
  } catch (const std::exception& e) {
    // Without an argument the colon is left out too.
    EXPECT_STREQ(e.what(), "DiskWriteError");
  }
}

TEST(ValidateRWIndexArgsTest, AcceptsTheLimitsAndNamesTheWordIndexFirst) {
  EXPECT_NO_THROW(ValidateRWIndexArgs(0, 0));
  // The last values that fit: 511 fills the 9 bits of the word and 8388607 the 23 bits of the
  // record.
  EXPECT_NO_THROW(ValidateRWIndexArgs(511, 8388607));

  const std::string kWord = "Word index too high, too many words in record line.";
  const std::string kRecord = "Record index too high, too many records in module.";
  const struct {
    uint32_t word, record;
    // A reference to one of the two strings above, which outlive the table.
    const std::string& message;
  } kRows[] = {
      {512, 0, kWord},
      {0, 8388608, kRecord},
      {512, 8388608, kWord},
      {0xFFFFFFFF, 0xFFFFFFFF, kWord},
  };
  // In the last two rows both values are too high, and the word message is expected, so the word
  // has to be checked before the record.
  for (const auto& row : kRows) {
    // The SorvException handler has to stand first: the type derives from BaseException, so the
    // other handler would catch it and the wrong type would go unnoticed.
    try {
      ValidateRWIndexArgs(row.word, row.record);
      ADD_FAILURE() << row.word << "," << row.record << " accepted";
    } catch (const SorvException&) {
      ADD_FAILURE() << "must be a plain BaseException";
    } catch (const BaseException& e) {
      EXPECT_EQ(e.GetErrorId(), 1);
      EXPECT_EQ(e.GetErrorArg(), row.message);
    }
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
