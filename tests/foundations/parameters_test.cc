/*
 * Checks the defaults, setters and saved section of Taker2Parameters, then the defaults, copies
 * and scenario presets of QueryParameters. The section tests go through SectionOf, which saves an
 * object to memory and returns its raw bytes; these are compared with a fixed layout, or altered
 * and loaded again. A load fills just the fields the section holds and leaves the others at their
 * defaults. When it refuses a section it throws, and the tests then look at MinHashTable to show
 * that the object kept its old values.
 */
#include "pelk/sorv2/foundations/parameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {
namespace {

using Bytes = std::vector<unsigned char>;

// Unsigned bytes let the result be compared with literals such as 0xFF, which a signed char could
// not hold.
Bytes SectionOf(const Taker2Parameters& p) {
  std::ostringstream os;
  p.Save(&os);
  const std::string s = os.str();
  return Bytes(s.begin(), s.end());
}

TEST(Taker2ParametersTest, Defaults) {
  const Taker2Parameters p;
  EXPECT_TRUE(p.GetACEVert());
  EXPECT_FALSE(p.GetDiskMode());
  EXPECT_FALSE(p.GetIsDictionary());
  EXPECT_EQ(p.GetMaxTextStore(), 16777216u);
  EXPECT_EQ(p.GetMinHashTable(), 100u);
  EXPECT_EQ(p.GetMaxACEStore(), 16777216u);
  // 8388608 is 2^23, the number of records a packed 32-bit index can address when 9 of its bits
  // hold the word.
  EXPECT_EQ(p.GetMaxRecords(), 8388608u);
  EXPECT_EQ(p.GetMaxWords(), 16777216u);
  EXPECT_EQ(p.GetCharBytes(), 2);
  EXPECT_EQ(p.GetWordDelim(), u' ');
  EXPECT_EQ(p.GetStrBeginChar(), u'_');
  EXPECT_EQ(p.GetStrEndChar(), u'_');
  EXPECT_EQ(p.GetDontCare(), u'?');
  EXPECT_EQ(p.GetBase(), 10u);
  EXPECT_EQ(p.GetMaxACERows(), 16777216u);
  EXPECT_EQ(Taker2Parameters::MAX_STR_LEN(), 128);
  EXPECT_EQ(Taker2Parameters::MIN_EXACT_SUBSTR(), 4);
  EXPECT_EQ(Taker2Parameters::MAX_STR_LEN_ACE(), 64);
}

// The general switch copies its value into the five store flags when it is set. After that the
// flags stand alone: clearing one changes neither the general switch nor the other flags.
TEST(Taker2ParametersTest, DiskModeSetsAllStoreFlags) {
  Taker2Parameters p;
  p.SetDiskMode(true);
  EXPECT_TRUE(p.GetDiskMode());
  EXPECT_TRUE(p.GetACEDiskMode());
  EXPECT_TRUE(p.GetTextStoreDiskMode());
  EXPECT_TRUE(p.GetFieldStoreDiskMode());
  EXPECT_TRUE(p.GetHashVTableDiskMode());
  EXPECT_TRUE(p.GetDataStoreDiskMode());
  p.SetACEDiskMode(false);
  EXPECT_FALSE(p.GetACEDiskMode());
  EXPECT_TRUE(p.GetDiskMode());
  EXPECT_TRUE(p.GetTextStoreDiskMode());
  EXPECT_TRUE(p.GetDataStoreDiskMode());
}

// The size is 4 bytes of version, 5 flags, 3 bytes of padding that bring the numbers to offset 12,
// and three 4-byte numbers. Numbers are little-endian, so 00 00 00 01 is 16777216 and 64 00 00 00
// is 100.
TEST(Taker2ParametersTest, DefaultSectionIs24Bytes) {
  const Bytes expected = {0x01, 0x00, 0x00, 0x00,                       // version
                          0x00, 0x00, 0x00, 0x00, 0x00,                 // store flags
                          0x00, 0x00, 0x00,                             // padding
                          0x00, 0x00, 0x00, 0x01,                       // MaxTextStore
                          0x64, 0x00, 0x00, 0x00,                       // MinHashTable
                          0x00, 0x00, 0x00, 0x01};                      // MaxACEStore
  EXPECT_EQ(SectionOf(Taker2Parameters()), expected);
}

TEST(Taker2ParametersTest, SectionLayoutOfSetValues) {
  Taker2Parameters p;
  // These two flags are the second and fifth of the five, so they show up as 1 at offsets 5 and 8.
  // Setting only some of them reveals the flag order, which equal values would hide.
  p.SetTextStoreDiskMode(true);
  p.SetDataStoreDiskMode(true);
  // Four different bytes make the byte order visible: the value is stored as 0D 0C 0B 0A.
  p.SetMaxTextStore(0x0A0B0C0D);
  p.SetMinHashTable(7);
  // The largest 32-bit value has to be stored whole, with no clipping to a smaller limit.
  p.SetMaxACEStore(0xFFFFFFFF);
  const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                          0x01, 0x00, 0x00, 0x00, 0x0D, 0x0C, 0x0B, 0x0A,
                          0x07, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(SectionOf(p), expected);
}

TEST(Taker2ParametersTest, LoadSetsExactlyTheStoredFields) {
  Taker2Parameters saved;
  saved.SetDiskMode(true);
  // One flag differs from the other four, so a load that mixed up the flag positions would be
  // noticed.
  saved.SetHashVTableDiskMode(false);
  // Set only to show that it does not travel: the loaded object still reports the default, false.
  saved.SetIsDictionary(true);
  saved.SetMaxTextStore(1000);
  saved.SetMinHashTable(33);
  saved.SetMaxACEStore(2000);
  std::stringstream ss;
  saved.Save(&ss);

  Taker2Parameters loaded;
  loaded.Load(&ss);
  EXPECT_TRUE(loaded.GetACEDiskMode());
  EXPECT_TRUE(loaded.GetTextStoreDiskMode());
  EXPECT_TRUE(loaded.GetFieldStoreDiskMode());
  EXPECT_FALSE(loaded.GetHashVTableDiskMode());
  EXPECT_TRUE(loaded.GetDataStoreDiskMode());
  EXPECT_EQ(loaded.GetMaxTextStore(), 1000u);
  EXPECT_EQ(loaded.GetMinHashTable(), 33u);
  EXPECT_EQ(loaded.GetMaxACEStore(), 2000u);
  // Not part of the section.
  EXPECT_FALSE(loaded.GetDiskMode());
  EXPECT_FALSE(loaded.GetIsDictionary());
  EXPECT_TRUE(loaded.GetACEVert());
}

// Two ways to refuse a section, both tried on the same object. The section holds 55 for
// MinHashTable while a new object has 100, so reading 100 afterwards proves that the stored value
// was not taken over.
TEST(Taker2ParametersTest, LoadRefusesNewerVersionAndShortSection) {
  Bytes section = SectionOf([] {
    Taker2Parameters p;
    p.SetMinHashTable(55);
    return p;
  }());
  // Offset 0 is the low byte of the little-endian version, so this turns version 1 into version 2.
  section[0] = 2;
  std::istringstream newer(std::string(section.begin(), section.end()));
  Taker2Parameters p;
  try {
    p.Load(&newer);
    ADD_FAILURE();
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 503);
  }
  EXPECT_EQ(p.GetMinHashTable(), 100u);

  section[0] = 1;
  // With the version back at 1, the only thing wrong is the missing last byte, which belongs to
  // MaxACEStore. MinHashTable comes earlier and is complete in the stream, so the object may only
  // be changed after the whole section has been read.
  std::istringstream shortSection(std::string(section.begin(), section.end() - 1));
  EXPECT_THROW(p.Load(&shortSection), FileIOException);
  EXPECT_EQ(p.GetMinHashTable(), 100u);  // nothing half-loaded
}

TEST(Taker2ParametersTest, StoreFlagsOtherThanZeroOrOneAreRefusedAndChangeNothing) {
  // Offsets 4 to 8 are the five store flags; each is damaged in turn in a fresh section.
  for (size_t at = 4; at < 9; ++at) {
    Bytes section = SectionOf(Taker2Parameters());
    section[at] = 2;
    // Offset 16 is the low byte of MinHashTable, so a load that went through would give 55 instead
    // of 100.
    section[16] = 55;  // MinHashTable
    std::istringstream in(std::string(section.begin(), section.end()));
    Taker2Parameters p;
    try {
      p.Load(&in);
      ADD_FAILURE() << at;
    } catch (const SorvException& e) {
      EXPECT_EQ(e.GetErrorId(), 507) << at;
    }
    EXPECT_EQ(p.GetMinHashTable(), 100u) << at;
  }
}

TEST(Taker2ParametersTest, PrintTakeParameterLines) {
  FILE* f = std::tmpfile();
  // An assertion that ends the test, because the calls below need a real file.
  ASSERT_NE(f, nullptr);
  Taker2Parameters().PrintTakeParameter(f);
  // Besides going back to the start, a reposition is required between writing to and reading from
  // the same C stream.
  std::rewind(f);
  std::string text;
  // The variable is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(text,
            "SorvChar bytes = 2\n"
            "don't care = <?>\n"
            "StrBegin = <_>\n"
            "StrEnd = <_>\n"
            "Word delimiter = < >\n"
            "ACE max inserts = 16777216\n"
            "base = 10\n");
}

TEST(QueryParametersTest, DefaultsAndCopy) {
  QueryParameters p;
  EXPECT_EQ(p.GetScenario(), 0);
  EXPECT_EQ(p.GetAlfa(), 0.25);
  EXPECT_EQ(p.GetNgramLen(), 2);
  EXPECT_EQ(p.GetSearchType(), 2);
  EXPECT_EQ(p.GetMaxACEResults(), 5000u);
  EXPECT_EQ(p.GetSamDelMin(), 2u);
  EXPECT_EQ(p.GetSamDelMax(), 4u);
  EXPECT_EQ(p.GetMaximumResults(), 200u);
  EXPECT_EQ(p.GetMinStrOvrlpThreshold(), 80);
  EXPECT_EQ(p.GetMinStrOvrlpNumericalThreshold(), 80);
  // The suffix matters because the comparison is exact: 0.7f and the double 0.7 are different
  // numbers.
  EXPECT_EQ(p.GetMinACEThreshold(), 0.7f);
  EXPECT_EQ(p.GetMinThreshold(), 0.8);
  EXPECT_EQ(p.GetTargetWeight(), 1);
  EXPECT_EQ(p.GetMap(), 3);
  EXPECT_FALSE(p.GetOptimizeForPrecision());
  EXPECT_EQ(p.GetMaxIntermediateResults(), 2000u);

  // Every value set from here on differs from its default, so a copy that dropped a field would
  // show the default and fail. The two overlap thresholds get 60 and 61 so that an exchange of the
  // two would show as well. Alfa and the n-gram length are not set directly: scenario 4 brings 0.4
  // and 1.
  p.SetScenario(eScenario4);
  p.SetSearchType(static_cast<eDatabaseSearchType>(1));
  p.SetMaxACEResults(7);
  p.SetSamDelMin(3);
  p.SetSamDelMax(9);
  p.SetMaximumResults(11);
  p.SetMinStrOvrlpThreshold(60);
  p.SetMinStrOvrlpNumericalThreshold(61);
  p.SetMinACEThreshold(0.5f);
  p.SetMinThreshold(0.6);
  p.SetTargetWeight(static_cast<eWeightEval>(2));
  p.SetMap(eMapWordEdges);
  p.SetOptimizeForPrecision(true);
  p.SetMaxIntermediateResults(13);
  const QueryParameters copy(p);
  // Starts out with defaults, so the assignment has to replace each of them.
  QueryParameters assigned;
  assigned = p;
  const QueryParameters* const both[] = {&copy, &assigned};
  for (const QueryParameters* q : both) {
    EXPECT_EQ(q->GetScenario(), 4);
    EXPECT_EQ(q->GetAlfa(), 0.4);
    EXPECT_EQ(q->GetNgramLen(), 1);
    EXPECT_EQ(q->GetSearchType(), 1);
    EXPECT_EQ(q->GetMaxACEResults(), 7u);
    EXPECT_EQ(q->GetSamDelMin(), 3u);
    EXPECT_EQ(q->GetSamDelMax(), 9u);
    EXPECT_EQ(q->GetMaximumResults(), 11u);
    EXPECT_EQ(q->GetMinStrOvrlpThreshold(), 60);
    EXPECT_EQ(q->GetMinStrOvrlpNumericalThreshold(), 61);
    EXPECT_EQ(q->GetMinACEThreshold(), 0.5f);
    EXPECT_EQ(q->GetMinThreshold(), 0.6);
    EXPECT_EQ(q->GetTargetWeight(), 2);
    EXPECT_EQ(q->GetMap(), 2);
    EXPECT_TRUE(q->GetOptimizeForPrecision());
    EXPECT_EQ(q->GetMaxIntermediateResults(), 13u);
  }
}

TEST(QueryParametersTest, ScenarioTable) {
  const struct {
    int32_t scenario;
    double alfa;
    unsigned char ngram;
  } kRows[] = {{0, 0.25, 2}, {1, 0.0, 1}, {2, 0.0, 3}, {3, 0.15, 2}, {4, 0.4, 1},
               {5, 1.0, 3},  {6, 0.4, 2}, {7, 0.5, 3}, {9, 0.5, 3},  {-1, 0.5, 3}};
  // Choosing a scenario also sets alfa and the n-gram length, for example 0.15 and 2 for scenario
  // 3. The values 7, 9 and -1 all give 0.5 and 3, and GetScenario still returns the number that
  // was passed in.
  for (const auto& row : kRows) {
    QueryParameters p;
    p.SetScenario(static_cast<eStrOvrlpScenario>(row.scenario));
    EXPECT_EQ(p.GetScenario(), row.scenario);
    EXPECT_EQ(p.GetAlfa(), row.alfa) << row.scenario;
    EXPECT_EQ(p.GetNgramLen(), row.ngram) << row.scenario;
  }
  QueryParameters p;
  p.SetScenario(eScenario5);
  // The order counts: SetScenario overwrites both values, here with 1.0 and 3, so own values must
  // be set after it. They leave the scenario number at 5.
  p.SetAlfa(0.9);
  p.SetNgramLen(4);
  EXPECT_EQ(p.GetScenario(), 5);
  EXPECT_EQ(p.GetAlfa(), 0.9);
  EXPECT_EQ(p.GetNgramLen(), 4);
}

}  // namespace
}  // namespace Pelk::Sorv2
