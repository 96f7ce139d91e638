// String-overlap similarity of a candidate string to an analysed query.
//
// The similarity finds the runs of identical symbols that the two expanded
// strings (begin symbol, characters, end symbol) share, joins runs that one
// small typing error separates (a changed, missing or extra symbol), and
// maps the best joined run, less a penalty for different lengths, onto a
// logistic curve in [0.0, 1.0]; equal strings of up to 123 characters give
// exactly 1.0. The query is analysed once (BucketHash); every candidate is
// then compared in time proportional to the matches found.
//
// Working state: a cell table of 256 diagonals by 128 positions that holds
// the number of the run covering each pair of positions, and a table of
// 16384 run records. Between calls the cell table is all zero, so a
// comparison obtains no memory and clears only the cells it wrote; the run
// table holds the sorted runs of the last comparison (GetEntropy reads
// them). Clear() gives both tables back; the next comparison makes them
// again.
//
// Ownership: the parameters given to the constructor are the caller's and
// must outlive the object; the default constructor makes and owns its own.
// A copy owns a copy of owned parameters and gets working tables of its own.
//
// Thread safety: one thread at a time per object; threads that compare at
// the same time use an object each. The parameters are only read.
#ifndef PELK_SORV2_MATCHING_STR_OVRLP_H_
#define PELK_SORV2_MATCHING_STR_OVRLP_H_

#include <cstdint>
#include <memory>

#include "pelk/export.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/matching/bucket_hash.h"

namespace Pelk::Sorv2 {

// One run of the last comparison as reported to the caller. Positions and
// diagonals are those of the cell table; score is Base per matched symbol
// less the penalties of joining.
struct clust {
  uint8_t diagStart;
  uint8_t diagEnd;
  uint8_t posStart;
  uint8_t posEnd;
  int16_t score;
  uint8_t callerData[30];  // the caller's own; never read or written here
};
static_assert(sizeof(clust) == 36, "clust arrays have 36-byte elements");

class PELK_SORV_API StrOvrlp {
 public:
  // Uses the caller's parameters; they must outlive the object.
  explicit StrOvrlp(Taker2Parameters& params);
  // Uses parameters of its own with the default values.
  StrOvrlp();
  StrOvrlp(const StrOvrlp& other);
  StrOvrlp& operator=(const StrOvrlp& other);
  ~StrOvrlp();

  // Number of wild symbols of the query, credited as matched symbols. Stays
  // in force across queries until set again.
  void SetWildSymbols(uint8_t count) { m_wildSymbols = count; }

  char16_t GetBeginChar() const { return m_params->GetStrBeginChar(); }
  char16_t GetEndChar() const { return m_params->GetStrEndChar(); }
  char16_t GetDontCare() const { return m_params->GetDontCare(); }
  Taker2Parameters* GetParams() const { return m_params; }

  // Penalty for moving `shift` diagonals: -((Base * shift) / 2), the product
  // taken as a 16-bit value. The other arguments are not used.
  int16_t JointScore(uint8_t shift, uint32_t, uint8_t, uint8_t) const;

  // The (alfa, n-gram length) pair of a scenario.
  static void SetScenario(eStrOvrlpScenario scenario, double& alfa, uint8_t& ngramLen);

  // Analyses query[0 .. length) (at most its first 125 characters) as the
  // current query. Returns false, changing nothing, for a null query or a
  // length of 0 or 128 and more.
  bool InitQuery(uint8_t length, const char16_t* query);

  // Similarity of candidate[0 .. candidateLen) (at most its first 125
  // characters) to the query. A query is analysed first when newQuery is
  // set or none is ready, provided query is not null and queryLen not 0;
  // a refused analysis returns -1.0. An n-gram length of 0 returns -1.0.
  // bestShare, when not null, receives the best run's share of the shorter
  // string if at least two runs pass the threshold, and 0.0 when no run is
  // found; otherwise it keeps its value. *clusterCount, when not null and
  // not 0 on entry, receives the number of reported runs and, when
  // clusters is not null, that many elements are filled (the best two
  // first); 16383 elements always suffice. No run found sets it to 0.
  // REQUIRES: candidate holds candidateLen units.
  double ComputeStrOvrlp(uint8_t queryLen, const char16_t* query, uint8_t candidateLen,
                         const char16_t* candidate, bool newQuery, double* bestShare,
                         uint32_t* clusterCount, clust* clusters, double alfa, uint8_t ngramLen);
  double ComputeStrOvrlp(uint8_t queryLen, const char16_t* query, uint8_t candidateLen,
                         const char16_t* candidate, bool newQuery, double* bestShare,
                         uint32_t* clusterCount, clust* clusters, eStrOvrlpScenario scenario);

  // Checked pair form: -1.0 for a null or empty query or candidate (which
  // also forgets the current query when newQuery is set) and for a length
  // of 128 or more; no runs are reported.
  double ComputeStrOvrlp(uint8_t queryLen, const char16_t* query, uint8_t candidateLen,
                         const char16_t* candidate, bool newQuery, eStrOvrlpScenario scenario);

  // Compare with the current query. Throw SorvException 504 when no query
  // is ready; -1.0 for a null candidate or a length of 0 or above 127.
  double ComputeStrOvrlp(uint8_t candidateLen, const char16_t* candidate, double alfa,
                         uint8_t ngramLen);
  double ComputeStrOvrlp(uint8_t candidateLen, const char16_t* candidate,
                         eStrOvrlpScenario scenario);

  // How much the leading run dominates the leading runs of at least 2 Base
  // among the first `count` records of the last comparison: -1.0 for none,
  // 1.0 for one, else in [0, 1): 0.0 when all are equal.
  double GetEntropy(int count) const;

  // Gives the cell table and the run table back; the query stays analysed.
  void Clear();

 private:
  friend class StrOvrlpInspector;  // lets tests check the working tables
  struct Cluster;

  static constexpr uint32_t kDiagonals = 256;
  static constexpr uint32_t kPositions = 128;
  static constexpr uint32_t kClusters = 16384;
  static constexpr uint32_t kStrBuffer = 131;

  void InitArrays();
  // Takes the parameters, the analysed query and the wild-symbol count.
  void CopyQueryFrom(const StrOvrlp& other);

  // The steps of a comparison of m_candStr with the query. A count of
  // records includes the zero record 0.
  // Records the runs and writes their numbers into the cell table.
  uint32_t FindRuns(uint8_t ngramLen);
  // Joins runs separated by one typing error. REQUIRES: records >= 3.
  void JoinRuns(uint32_t records);
  // Sorts the runs, drops those inside a better one and brings the best two
  // to the front; returns how many lead above the n-gram threshold (>= 1).
  uint32_t RankRuns(uint32_t records, uint8_t ngramLen, double* bestShare);
  // The joint score of the leading runs with the wild-symbol credits.
  int16_t CombinedScore(uint32_t leading, double alfa, uint8_t ngramLen) const;
  // Zeroes exactly the cells that FindRuns wrote.
  void ClearRuns(uint32_t records);
  uint16_t& Cell(int diagonal, int position) { return m_cells[diagonal * kPositions + position]; }

  std::unique_ptr<uint16_t[]> m_cells;  // [diagonal][position], run numbers
  std::unique_ptr<Cluster[]> m_clusters;
  Taker2Parameters* m_params = nullptr;
  std::unique_ptr<Taker2Parameters> m_ownedParams;  // set when m_params is ours
  BucketHash m_query;
  char16_t m_queryStr[kStrBuffer] = {};  // the expanded query, zero-terminated
  char16_t m_candStr[kStrBuffer] = {};   // the expanded candidate during a call
  uint8_t m_queryLen = 0;                // qL
  uint8_t m_candLen = 0;                 // cL of the current call
  uint8_t m_wildSymbols = 0;
  bool m_arraysReady = false;
  bool m_queryReady = false;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_STR_OVRLP_H_
