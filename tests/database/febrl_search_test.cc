// Search quality and speed on the FEBRL person data: a database of the
// originals of dataset4a, searched with every corrupted copy of dataset4b.
// Prints the share of queries whose original ranks first and within the
// top 10, and the queries per second, for a few settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "module/search_refs.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {
namespace {

struct Person {
  uint64_t key = 0;  // N of rec-N-org / rec-N-dup-K
  // Words with their column (1 = given_name ... 10 = soc_sec_id).
  std::vector<std::pair<std::u16string, uint16_t>> words;
};

std::vector<std::string> SplitBy(const std::string& line, const std::string& sep) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (true) {
    const size_t end = line.find(sep, begin);
    parts.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return parts;
    begin = end + sep.size();
  }
}

// Header line, then values separated by ", "; rec_id is the key.
std::vector<Person> ReadFebrl(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<Person> people;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> cols = SplitBy(line, ", ");
    if (cols.empty() || cols[0].size() < 5) continue;
    Person p;
    p.key = std::stoull(cols[0].substr(4));
    for (size_t c = 1; c < cols.size(); ++c) {
      for (const std::string& w : SplitBy(cols[c], " ")) {
        if (!w.empty()) p.words.push_back({std::u16string(w.begin(), w.end()), uint16_t(c)});
      }
    }
    people.push_back(std::move(p));
  }
  return people;
}

struct Settings {
  const char* name;
  bool fieldIDs;
  int32_t searchType;
  double minThreshold;
  uint8_t strOvrlpThreshold;
};

struct Figures {
  double first = 0, top10 = 0, qps = 0;
};

class FebrlSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path dir = std::filesystem::path(SORV_SHARED_DATA_DIR) / "febrl";
    if (!std::filesystem::exists(dir / "dataset4a.csv") ||
        !std::filesystem::exists(dir / "dataset4b.csv")) {
      GTEST_SKIP() << "FEBRL data not found in " << dir;
    }
    m_originals = ReadFebrl(dir / "dataset4a.csv");
    m_copies = ReadFebrl(dir / "dataset4b.csv");
    ASSERT_EQ(m_originals.size(), 5000u);
    ASSERT_EQ(m_copies.size(), 5000u);
    m_db.reset(RecordSearch::Create(false, ""));
    for (const Person& p : m_originals) {
      m_db->InsertRecordHead(p.key);
      for (const auto& [word, field] : p.words) m_db->InsertItem(word, field, eStrNotGiven, false);
      m_db->InsertRecord();
    }
    m_db->FixateActive();
  }

  Figures Measure(const Settings& s) {
    size_t first = 0, top10 = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Person& p : m_copies) {
      QueryRef q(SorvQuery::Create(eQueryTypeBoth));
      for (const auto& [word, field] : p.words) {
        q->InsertQueryWord(word, 1.0f, eStrNotGiven, s.fieldIDs ? field : 0, 0);
      }
      QueryParameters& params = q->GetQueryParams();
      params.SetSearchType(static_cast<eDatabaseSearchType>(s.searchType));
      params.SetMinThreshold(s.minThreshold);
      params.SetMinStrOvrlpThreshold(s.strOvrlpThreshold);
      StoreRef r(m_db->SearchForRecord(q.get()));
      r->Sort();
      const std::vector<ResItem64>& res = r->GetResults();
      for (size_t i = 0; i < res.size() && i < 10; ++i) {
        if (res[i].GetRecID() != p.key) continue;
        // A tie with the best score counts as first.
        first += res[i].GetScoreInt() == res[0].GetScoreInt();
        ++top10;
        break;
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures f;
    f.first = double(first) / m_copies.size();
    f.top10 = double(top10) / m_copies.size();
    f.qps = m_copies.size() / seconds;
    std::printf("[ febrl    ] %-38s first %.4f  top10 %.4f  %.0f queries/s\n", s.name, f.first,
                f.top10, f.qps);
    return f;
  }

  std::vector<Person> m_originals, m_copies;
  Ref<RecordSearch> m_db;
};

TEST_F(FebrlSearchTest, RecallOfCorruptedCopies) {
  const Settings defaults{"defaults (any field)", false, 2, 0.8, 80};
  const Figures d = Measure(defaults);
  const Figures df = Measure({"defaults, field IDs", true, 2, 0.8, 80});
  const Figures low = Measure({"threshold 0.5 (any field)", false, 2, 0.5, 80});
  const Figures lowf = Measure({"threshold 0.5, field IDs", true, 2, 0.5, 80});
  const Figures loose = Measure({"threshold 0.3, overlap 70 (any field)", false, 2, 0.3, 70});
  const Figures unverified = Measure({"threshold 0.5, unverified (any field)", false, 1, 0.5, 80});
  const Figures exact = Measure({"threshold 0.5, exact only (any field)", false, 0, 0.5, 80});
  // Floors a little below the figures measured when these lines were
  // written (top 10 / first: 0.850, 0.776, 0.999, 0.995, 1.000, 0.999, 0.991).
  // With the default threshold 0.8 a copy that lost or swapped fields falls
  // below the threshold; field IDs lose the swapped ones as well.
  EXPECT_GE(d.top10, 0.84);
  EXPECT_GE(df.top10, 0.76);
  EXPECT_GE(low.top10, 0.995);
  EXPECT_GE(lowf.top10, 0.99);
  EXPECT_GE(loose.top10, 0.995);
  EXPECT_GE(unverified.top10, 0.995);
  EXPECT_GE(exact.top10, 0.985);
  for (const Figures& f : {d, df, low, lowf, loose, unverified, exact}) EXPECT_GE(f.first, f.top10 - 0.01);
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
