// Results: the hits of one search, best first.
//
// A Results holds the library's results store by a counted reference and
// reads hits out of it as values, so a host never copies the store's items
// (copying a ResItem64 hands its edge lists over and empties the source).
// Copies of a Results share the one store.
//
// Thread safety: a Results is read-only once made; several threads may read
// the same Results at once.
#ifndef PELK_SORV2_HOST_RESULTS_H_
#define PELK_SORV2_HOST_RESULTS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "pelk/export.h"
#include "pelk/ref.h"
#include "pelk/sorv2/query/results_store.h"

namespace Pelk::Sorv2::Host {

// One query word paired with one record word.
struct MatchedWord {
  uint32_t query_word;     // index into Query::words()
  uint32_t field_id;       // field of the record word
  uint32_t word_in_field;  // 0-based position among that field's words
  float score;             // similarity of the two words, 0..1

  friend bool operator==(const MatchedWord&, const MatchedWord&) = default;
};

struct Hit {
  uint64_t record_id;
  float score;  // record score, 0..1
  std::vector<MatchedWord> matched;  // in record order (field, then position)
};

class PELK_SORV_API Results {
 public:
  // No hits.
  Results() = default;
  // Sorts `store` and offers its best `top` results (all of them when it
  // holds fewer; ties beyond `top` that the library kept are not offered).
  Results(Ref<ResultsStore> store, uint32_t top);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // REQUIRES: i < size().
  Hit operator[](size_t i) const;

  // Reads the hits in rank order: `for (const Hit& hit : results)`.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Hit;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Hit;
    Iterator() = default;
    Hit operator*() const { return (*results_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

   private:
    friend class Results;
    Iterator(const Results* results, size_t index) : results_(results), index_(index) {}
    const Results* results_ = nullptr;
    size_t index_ = 0;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size_); }

  // The store itself (sorted), for hosts that need the core calls on
  // it; null for a default-made Results.
  const Ref<ResultsStore>& store() const { return store_; }

 private:
  Ref<ResultsStore> store_;
  size_t size_ = 0;
};

}  // namespace Pelk::Sorv2::Host

#endif  // PELK_SORV2_HOST_RESULTS_H_
