// RecordNorms: the length norm of every record of a fixed module in one
// array.
//
// Most candidate records of a search share only a word or two with the
// query and cannot reach its threshold. Telling them apart needs the
// record's norm, the share of the record that the matched words can cover;
// read from the data store, it costs as much as evaluating the record. Here
// the norms lie four bytes apart, so a search can bound the score of
// thousands of records with a few cache lines and evaluate only the rest.
//
// Thread safety: immutable after construction; any number of threads may
// read.
#ifndef PELK_SORV2_MODULE_RECORD_NORMS_H_
#define PELK_SORV2_MODULE_RECORD_NORMS_H_

#include <cstdint>
#include <memory>
#include <vector>

namespace Pelk {
namespace Sorv2 {

class DataStore;

class RecordNorms {
 public:
  // The LogLenNorm of records 0 .. records - 1.
  // REQUIRES: the store is fixated, in memory format, and does not change
  // afterwards.
  static std::shared_ptr<const RecordNorms> Copy(const DataStore& store, uint32_t records);

  // REQUIRES: record < the number of records copied.
  float LogLenNorm(uint32_t record) const { return m_logLen[record]; }
  void Prefetch(uint32_t record) const { __builtin_prefetch(&m_logLen[record]); }

 private:
  RecordNorms() = default;

  std::vector<float> m_logLen;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_RECORD_NORMS_H_
