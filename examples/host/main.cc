// A small host of the record-search library: builds a database of a few
// people, searches it with a misspelt query, and reports a library error the
// way a host catches it. The words of the command line, if any, are
// classified into string types.
#include <cstdio>
#include <sstream>
#include <string>

#include "pelk/sorv2.h"

using Pelk::BaseException;
using Pelk::SorvQuery;
using Pelk::Sorv2::RecordSearch;
using Pelk::Sorv2::ResultsStore;

namespace {

struct Person {
  uint64_t id;
  const char16_t* words[3];  // given name, surname, town: field IDs 1, 2, 3
};

constexpr Person kPeople[] = {
    {101, {u"anna", u"meier", u"berlin"}},
    {102, {u"hans", u"mueller", u"hamburg"}},
    {103, {u"anna", u"maier", u"bremen"}},
    {104, {u"peter", u"schmidt", u"berlin"}},
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto word = Pelk::Sorv2::Utf8ToUtf16(argv[i]);
    if (!word) {
      std::printf("%s: not UTF-8\n", argv[i]);
      continue;
    }
    std::printf("%s: string type %d\n", argv[i],
                static_cast<int>(RecordSearch::GetStrType(*word, 4)));
  }

  RecordSearch* db = RecordSearch::Create(false, std::string());
  for (const Person& p : kPeople) {
    db->InsertRecordHead(p.id);
    for (uint32_t field = 1; field <= 3; ++field)
      db->InsertItem(p.words[field - 1], field, Pelk::Sorv2::eStrNotGiven, false);
    db->InsertRecord();
  }
  db->FixateActive();
  std::printf("records: %u\n", db->GetRecCount(0));

  // "mueler hamburg": a letter lost in the surname.
  SorvQuery* query = SorvQuery::Create(Pelk::eQueryTypeBoth);
  query->InsertQueryWord(u"mueler", 1.0f, Pelk::Sorv2::eStrNotGiven, 2, 0);
  query->InsertQueryWord(u"hamburg", 1.0f, Pelk::Sorv2::eStrNotGiven, 3, 0);
  query->GetQueryParams().SetMinThreshold(0.3);
  ResultsStore* results = db->SearchForRecord(query);
  results->Sort();
  for (const auto& r : results->GetResults())
    std::printf("found record %llu score %.3f\n", static_cast<unsigned long long>(r.GetRecID()),
                r.GetScore());
  results->Release();
  query->Release();

  // A database stream from a newer version of the library is refused.
  std::ostringstream saved;
  db->Save(&saved);
  db->Release();
  std::string newer = saved.str();
  newer[0] = 5;
  std::istringstream in(newer);
  try {
    RecordSearch::Create(&in, false, std::string())->Release();
    std::printf("unexpected: a newer database stream was accepted\n");
    return 1;
  } catch (const BaseException& e) {
    std::printf("error %d: %s\n", static_cast<int>(e.GetErrorId()), e.what());
  }
  return 0;
}
