// OccurrenceList: the occurrences of one stored string, as a module search
// reads them.
//
// FieldStore::Occurrences through the module stream for a module on disk,
// else in memory: in place for a fixed field store, else a copy that the
// list frees. A field store in another state raises 508.
//
// Thread safety: belongs to the thread that made it.
#ifndef PELK_SORV2_MODULE_OCCURRENCE_LIST_H_
#define PELK_SORV2_MODULE_OCCURRENCE_LIST_H_

#include <cstdint>
#include <istream>
#include <span>
#include <vector>

#include "module/word_matches.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/list_elements.h"

namespace Pelk {
namespace Sorv2 {

// The occurrences of `textID`, read through `in` for a module on disk
// (null: in memory).
inline ListElements ReadOccurrences(const FieldStore& store, uint32_t textID, std::istream* in) {
  return in ? store.Occurrences(in, textID) : store.Occurrences(textID);
}

class OccurrenceList {
 public:
  OccurrenceList(const FieldStore& store, uint32_t textID, std::istream* in)
      : m_elements(ReadOccurrences(store, textID, in)) {}
  OccurrenceList(const OccurrenceList&) = delete;
  OccurrenceList& operator=(const OccurrenceList&) = delete;

  const RWIndex_t* data() const { return m_elements.data(); }
  uint32_t size() const { return m_elements.size(); }
  std::span<const RWIndex_t> span() const { return m_elements.span(); }

 private:
  ListElements m_elements;
};

// Hints that the occurrences of matches[k + 2] are read soon and those of
// matches[k + 4] a little later, for a caller that reads the lists of many
// matches in turn (see FieldStore::PrefetchFixedListHeader).
inline void PrefetchOccurrences(const FieldStore& store, std::span<const WordMatch> matches,
                                size_t k) {
  constexpr size_t kHeadersAhead = 4, kElementsAhead = 2;
  if (k + kHeadersAhead < matches.size()) {
    store.PrefetchFixedListHeader(matches[k + kHeadersAhead].textID);
  }
  if (k + kElementsAhead < matches.size()) {
    store.PrefetchFixedListElements(matches[k + kElementsAhead].textID);
  }
}

// Replaces `lists` by the occurrence lists of `matches`, in their order,
// read as ReadOccurrences does. The headers lie apart in the store: each is
// fetched some matches ahead of its read.
inline void ReadOccurrenceLists(const FieldStore& store, std::span<const WordMatch> matches,
                                std::istream* in, std::vector<ListElements>& lists) {
  constexpr size_t kHeadersAhead = 16;
  lists.clear();
  lists.reserve(matches.size());
  for (size_t k = 0; k < matches.size(); ++k) {
    if (k + kHeadersAhead < matches.size()) {
      store.PrefetchFixedListHeader(matches[k + kHeadersAhead].textID);
    }
    lists.push_back(ReadOccurrences(store, matches[k].textID, in));
  }
}

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_OCCURRENCE_LIST_H_
