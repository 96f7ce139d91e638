#include "pelk/sorv2/matching/str_ovrlp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

// A run of equal symbols on one diagonal of the cell table, or a chain of
// runs after joining. `order` is the record number at creation; it breaks
// ties of the score sort so that equal runs keep the order they were found.
// The run's own cells, (diagEnd, runStart) to (diagEnd, runEnd), are what
// the record wrote into the cell table: joining moves only the start and
// the end marks only shift the positions, so the clean-up finds them here.
struct StrOvrlp::Cluster {
  uint8_t diagStart;
  uint8_t diagEnd;
  uint8_t posStart;
  uint8_t posEnd;
  int16_t score;
  uint16_t order;
  uint8_t runStart;
  uint8_t runEnd;
};

namespace {

// Longest part of a query or candidate that is compared.
constexpr uint32_t kMaxCompared = 125;

// Candidate and query position of the cell at `position` along `diagonal`;
// diagonal qL - 1 pairs equal positions.
struct Span {
  int cand;
  int query;
};
Span PositionsOf(int diagonal, int position, int qL) {
  if (diagonal > qL - 1) return {position + diagonal - (qL - 1), position};
  return {position, position + (qL - 1) - diagonal};
}

}  // namespace

StrOvrlp::StrOvrlp(Taker2Parameters& params) : m_params(&params) { InitArrays(); }

StrOvrlp::StrOvrlp() : m_ownedParams(std::make_unique<Taker2Parameters>()) {
  m_params = m_ownedParams.get();
  InitArrays();
}

StrOvrlp::StrOvrlp(const StrOvrlp& other) {
  CopyQueryFrom(other);
  InitArrays();
}

StrOvrlp& StrOvrlp::operator=(const StrOvrlp& other) {
  if (this == &other) return *this;
  CopyQueryFrom(other);
  // Our own tables are all zero between calls; keep them.
  InitArrays();
  return *this;
}

void StrOvrlp::CopyQueryFrom(const StrOvrlp& other) {
  // Shared parameters stay shared; parameters the other object owns would
  // die with it, so a copy owns a copy of them.
  if (other.m_ownedParams) {
    m_ownedParams = std::make_unique<Taker2Parameters>(*other.m_ownedParams);
    m_params = m_ownedParams.get();
  } else {
    m_ownedParams.reset();
    m_params = other.m_params;
  }
  m_query = other.m_query;
  std::memcpy(m_queryStr, other.m_queryStr, sizeof m_queryStr);
  m_queryLen = other.m_queryLen;
  m_wildSymbols = other.m_wildSymbols;
  m_queryReady = other.m_queryReady;
}

StrOvrlp::~StrOvrlp() = default;

void StrOvrlp::InitArrays() {
  if (m_arraysReady) return;
  OrOutOfMemory([this] {
    if (!m_cells) m_cells = std::make_unique<uint16_t[]>(kDiagonals * kPositions);
    if (!m_clusters) m_clusters = std::make_unique<Cluster[]>(kClusters);
  });
  // The query length stays: it belongs to the analysed query, which Clear
  // keeps, so comparisons after Clear go on against the same query.
  m_candLen = 0;
  m_arraysReady = true;
}

void StrOvrlp::Clear() {
  m_cells.reset();
  m_clusters.reset();
  m_arraysReady = false;
}

int16_t StrOvrlp::JointScore(uint8_t shift, uint32_t, uint8_t, uint8_t) const {
  const auto product = static_cast<int16_t>(m_params->GetBase() * shift);
  return static_cast<int16_t>(-(product / 2));
}

void StrOvrlp::SetScenario(eStrOvrlpScenario scenario, double& alfa, uint8_t& ngramLen) {
  ScenarioSettings(scenario, alfa, ngramLen);
}

bool StrOvrlp::InitQuery(uint8_t length, const char16_t* query) {
  if (query == nullptr || length == 0 || length >= Taker2Parameters::m_MAX_STR_LEN) return false;
  if (m_arraysReady) m_clusters[0] = Cluster{};
  m_query.Reset();
  m_query.Counters(std::min<uint32_t>(length, kMaxCompared), query, this);
  const uint32_t expLen = m_query.GetExpStrLen();
  std::memcpy(m_queryStr, m_query.GetExpStrPointer(), expLen * sizeof(char16_t));
  m_queryStr[expLen] = 0;
  m_queryLen = static_cast<uint8_t>(std::min(expLen, kMaxCompared));
  m_queryReady = true;
  return true;
}

double StrOvrlp::ComputeStrOvrlp(uint8_t queryLen, const char16_t* query, uint8_t candidateLen,
                                 const char16_t* candidate, bool newQuery, double* bestShare,
                                 uint32_t* clusterCount, clust* clusters, double alfa,
                                 uint8_t ngramLen) {
  // A run must be at least one symbol long, or the scan never moves.
  if (ngramLen == 0) return -1.0;
  if (!m_arraysReady) InitArrays();
  if ((newQuery || !m_queryReady) && query != nullptr && queryLen != 0) {
    if (!InitQuery(queryLen, query)) return -1.0;
  }

  const uint32_t n = std::min<uint32_t>(candidateLen, kMaxCompared);
  m_candStr[0] = GetBeginChar();
  if (n != 0) std::memcpy(m_candStr + 1, candidate, n * sizeof(char16_t));
  m_candStr[n + 1] = GetEndChar();
  m_candStr[n + 2] = 0;
  m_candLen = static_cast<uint8_t>(n + 2);
  m_queryLen = std::min<uint8_t>(m_queryLen, kMaxCompared);
  // Record 0 is the zero record that the score sort places after every run.
  // It is cleared here rather than after the comparison, so that the sorted
  // runs stay readable for GetEntropy until the next one.
  m_clusters[0] = Cluster{};

  const uint32_t records = FindRuns(ngramLen);
  double result = 0.0;
  if (records == 1) {
    if (bestShare != nullptr) *bestShare = 0.0;
    if (clusterCount != nullptr) *clusterCount = 0;
  } else {
    if (records >= 3) JoinRuns(records);
    const uint32_t leading = RankRuns(records, ngramLen, bestShare);
    if (clusterCount != nullptr && *clusterCount != 0) {
      *clusterCount = leading;
      if (clusters != nullptr) {
        for (uint32_t i = 0; i < leading; ++i) {
          const Cluster& run = m_clusters[i];
          clusters[i].diagStart = run.diagStart;
          clusters[i].diagEnd = run.diagEnd;
          clusters[i].posStart = run.posStart;
          clusters[i].posEnd = run.posEnd;
          clusters[i].score = run.score;
        }
      }
    }
    const int minL = std::min(m_queryLen, m_candLen);
    const int maxL = std::max(m_queryLen, m_candLen);
    const double lengthFactor =
        1.0 - (static_cast<double>(maxL - minL) * (alfa * 2.0)) / static_cast<double>(minL + maxL);
    const double x = lengthFactor * (static_cast<double>(CombinedScore(leading, alfa, ngramLen)) /
                                     static_cast<double>(m_params->GetBase() * minL));
    result = (std::exp(-2.0) + 1.0) / (std::exp((x - 0.5) * -4.0) + 1.0);
  }
  ClearRuns(records);
  std::memset(m_candStr, 0, (n + 3) * sizeof(char16_t));
  return result;
}

uint32_t StrOvrlp::FindRuns(uint8_t ngramLen) {
  // Every longest run of at least ngramLen equal symbols that starts at a
  // scanned candidate position and is not the tail of a run already recorded
  // on its diagonal. Once a position yielded runs, the scan moves on by the
  // n-gram length.
  const int qL = m_queryLen;
  const int cL = m_candLen;
  const int base = static_cast<int>(m_params->GetBase());
  uint32_t r = 1;
  for (int c = 0; c < cL;) {
    const uint8_t bytes =
        m_query.GetSubstringPos(m_candStr + c, static_cast<uint8_t>(cL - c), ngramLen, 0);
    if (bytes == 0) {
      ++c;
      continue;
    }
    const uint8_t* found = m_query.GetXPositions();
    for (uint32_t k = 0; k < bytes; k += 2) {
      const int p = found[k];
      const int len = found[k + 1];
      const int d = std::max(0, c - p + qL - 1);
      const int s = std::min(c, p);
      if (s > 0 && Cell(d, s - 1) != 0) continue;
      const auto diagonal = static_cast<uint8_t>(d);
      const auto first = static_cast<uint8_t>(s);
      const auto last = static_cast<uint8_t>(s + len - 1);
      const auto score = static_cast<int16_t>(base * len);
      m_clusters[r] =
          Cluster{diagonal, diagonal, first, last, score, static_cast<uint16_t>(r), first, last};
      for (int i = s; i < s + len; ++i) Cell(d, i) = static_cast<uint16_t>(r);
      ++r;
    }
    c += ngramLen;
  }
  return r;
}

void StrOvrlp::JoinRuns(uint32_t records) {
  // Each run joins onto the best run that ends just before it: on its own
  // diagonal across one or two changed symbols, or on a neighbouring
  // diagonal across a missing or extra symbol at the cost of half a Base.
  // Cells keep their numbers, so a later run that meets cells of a joined
  // one joins onto its joined score and start.
  const int base = static_cast<int>(m_params->GetBase());
  const int half = base / 2;
  Cluster* const rec = m_clusters.get();
  for (uint32_t i = 1; i < records; ++i) {
    Cluster& ci = rec[i];
    if (ci.score <= 0 || ci.posStart == 0) continue;
    const int d = ci.diagStart;
    const int s = ci.posStart;
    int16_t best = ci.score;
    uint32_t pred = 0;
    auto consider = [&](int diagonal, int position, int penalty) {
      const uint16_t j = Cell(diagonal, position);
      if (j == 0) return;
      const int overlapped = rec[j].posEnd - s + 1;
      const int overlap = overlapped > 0 ? base * overlapped : 0;
      const auto joined = static_cast<int16_t>(rec[j].score - penalty + ci.score - overlap);
      if (joined > best) {
        best = joined;
        pred = j;
      }
    };
    if (s >= 3) consider(d, s - 3, 0);
    if (s >= 2) {
      consider(d + 1, s - 2, half);
      consider(d, s - 2, 0);
      if (d >= 1) consider(d - 1, s - 2, half);
    }
    consider(d + 1, s - 1, half);
    if (d >= 1) consider(d - 1, s - 1, half);
    if (pred != 0) {
      ci.diagStart = rec[pred].diagStart;
      ci.posStart = rec[pred].posStart;
      ci.score = best;
    }
  }
}

uint32_t StrOvrlp::RankRuns(uint32_t records, uint8_t ngramLen, double* bestShare) {
  const int qL = m_queryLen;
  const int cL = m_candLen;
  const int minL = std::min(qL, cL);
  const int base = static_cast<int>(m_params->GetBase());
  Cluster* const rec = m_clusters.get();

  // The begin and end symbols matched with each other do not count as part
  // of a run's extent.
  for (uint32_t i = 1; i < records; ++i) {
    if (rec[i].posStart == 0 && rec[i].diagStart == qL - 1) rec[i].posStart = 1;
    if (rec[i].posEnd == minL - 1 && rec[i].diagEnd == cL - 1) --rec[i].posEnd;
  }

  std::sort(rec, rec + records, [](const Cluster& x, const Cluster& y) {
    return x.score != y.score ? x.score > y.score : x.order < y.order;
  });
  const int threshold = ngramLen * base;
  auto leadingAbove = [&](uint32_t limit) {
    uint32_t count = 0;
    while (count < limit && rec[count].score > threshold) ++count;
    return std::max<uint32_t>(count, 1);
  };
  uint32_t m = leadingAbove(records);
  if (m < 2) return m;

  if (bestShare != nullptr) *bestShare = static_cast<double>(rec[0].score) / (base * minL);
  // A run lying inside a better one, in the candidate or in the query, adds
  // nothing of its own.
  for (uint32_t i = 0; i + 1 < m; ++i) {
    const Span iStart = PositionsOf(rec[i].diagStart, rec[i].posStart, qL);
    const Span iEnd = PositionsOf(rec[i].diagEnd, rec[i].posEnd, qL);
    for (uint32_t j = i + 1; j < m; ++j) {
      if (rec[j].score <= 0) break;
      if (rec[j].diagStart == rec[i].diagStart && rec[j].posStart == rec[i].posStart) {
        rec[j].score = 0;
        continue;
      }
      const Span jStart = PositionsOf(rec[j].diagStart, rec[j].posStart, qL);
      const Span jEnd = PositionsOf(rec[j].diagEnd, rec[j].posEnd, qL);
      if ((iStart.cand <= jStart.cand && jEnd.cand <= iEnd.cand) ||
          (iStart.query <= jStart.query && jEnd.query <= iEnd.query)) {
        rec[j].score = 0;
      }
    }
  }
  // The two best to the front, the better first.
  for (uint32_t k = 2; k < m; ++k) {
    Cluster& lower = rec[1].score <= rec[0].score ? rec[1] : rec[0];
    if (rec[k].score > lower.score) std::swap(rec[k], lower);
  }
  if (rec[1].score > rec[0].score) std::swap(rec[0], rec[1]);
  return leadingAbove(m);
}

int16_t StrOvrlp::CombinedScore(uint32_t leading, double alfa, uint8_t ngramLen) const {
  const int qL = m_queryLen;
  const int base = static_cast<int>(m_params->GetBase());
  const int full = std::min(m_queryLen, m_candLen) * base;
  const Cluster& first = m_clusters[0];
  const Cluster& second = m_clusters[1];
  int16_t score = first.score;
  if (leading >= 2) {
    // Half a Base per diagonal between the nearest ends of the two runs,
    // halved once more.
    const int dist = std::min(
        {std::abs(first.diagEnd - second.diagEnd), std::abs(first.diagEnd - second.diagStart),
         std::abs(first.diagStart - second.diagEnd), std::abs(first.diagStart - second.diagStart)});
    const int gap = ((dist * base) / 2) / 2;
    const int both = first.score + second.score;
    if (both > full) {
      score = static_cast<int16_t>(full - gap);
    } else if (alfa == 0.0) {
      score = static_cast<int16_t>(both);
    } else {
      score = static_cast<int16_t>(both - gap);
    }
  }
  score = std::max(score, first.score);
  // Wild symbols never match in the runs; they are credited here instead,
  // as are wild symbols at the ends when n-grams could not reach them.
  if (m_wildSymbols != 0) {
    int credited = score + m_wildSymbols * base;
    const char16_t dontCare = GetDontCare();
    if (ngramLen > 1 && m_queryStr[1] == dontCare) credited += base;
    if (ngramLen > 1 && qL >= 2 && m_queryStr[qL - 2] == dontCare) credited += base;
    score = static_cast<int16_t>(std::min(credited, full));
  }
  return score;
}

void StrOvrlp::ClearRuns(uint32_t records) {
  // Exactly the cells that FindRuns wrote: the own cells of every record
  // (the zero record among them names cell (0, 0), which is harmless).
  for (uint32_t i = 0; i < records; ++i) {
    uint16_t* row = &Cell(m_clusters[i].diagEnd, 0);
    for (int p = m_clusters[i].runStart; p <= m_clusters[i].runEnd; ++p) row[p] = 0;
  }
}

double StrOvrlp::ComputeStrOvrlp(uint8_t queryLen, const char16_t* query, uint8_t candidateLen,
                                 const char16_t* candidate, bool newQuery, double* bestShare,
                                 uint32_t* clusterCount, clust* clusters,
                                 eStrOvrlpScenario scenario) {
  double alfa;
  uint8_t ngramLen;
  SetScenario(scenario, alfa, ngramLen);
  return ComputeStrOvrlp(queryLen, query, candidateLen, candidate, newQuery, bestShare,
                         clusterCount, clusters, alfa, ngramLen);
}

double StrOvrlp::ComputeStrOvrlp(uint8_t queryLen, const char16_t* query, uint8_t candidateLen,
                                 const char16_t* candidate, bool newQuery,
                                 eStrOvrlpScenario scenario) {
  if (query == nullptr || candidate == nullptr || queryLen == 0 || candidateLen == 0) {
    if (newQuery) m_queryReady = false;
    return -1.0;
  }
  if (queryLen >= Taker2Parameters::m_MAX_STR_LEN ||
      candidateLen >= Taker2Parameters::m_MAX_STR_LEN) {
    return -1.0;
  }
  double bestShare = 0.0;
  uint32_t clusterCount = 0;
  return ComputeStrOvrlp(queryLen, query, candidateLen, candidate, newQuery, &bestShare,
                         &clusterCount, nullptr, scenario);
}

double StrOvrlp::ComputeStrOvrlp(uint8_t candidateLen, const char16_t* candidate, double alfa,
                                 uint8_t ngramLen) {
  if (!m_queryReady) throw SorvException(SorvException::BeyondLimits);
  if (candidate == nullptr || candidateLen == 0 ||
      candidateLen >= Taker2Parameters::m_MAX_STR_LEN) {
    return -1.0;
  }
  double bestShare = 0.0;
  uint32_t clusterCount = 0;
  return ComputeStrOvrlp(m_queryLen, nullptr, candidateLen, candidate, false, &bestShare,
                         &clusterCount, nullptr, alfa, ngramLen);
}

double StrOvrlp::ComputeStrOvrlp(uint8_t candidateLen, const char16_t* candidate,
                                 eStrOvrlpScenario scenario) {
  double alfa;
  uint8_t ngramLen;
  SetScenario(scenario, alfa, ngramLen);
  return ComputeStrOvrlp(candidateLen, candidate, alfa, ngramLen);
}

double StrOvrlp::GetEntropy(int count) const {
  if (!m_clusters) return -1.0;
  const int threshold = 2 * static_cast<int>(m_params->GetBase());
  const int limit = std::min(count, static_cast<int>(kClusters));
  int m = 0;
  double sum = 0.0;
  double squares = 0.0;
  for (; m < limit && m_clusters[m].score >= threshold; ++m) {
    sum += m_clusters[m].score;
    squares += static_cast<double>(m_clusters[m].score) * m_clusters[m].score;
  }
  if (m == 0) return -1.0;
  if (m == 1) return 1.0;
  return ((squares / (sum * sum)) * m - 1.0) / (m - 1);
}

}  // namespace Pelk::Sorv2
