// OccurrenceList: the occurrences of one stored string, as a module search
// reads them.
//
// In place for a fixed field store in memory, else the copy that
// FieldStore::GetList hands out, released at the end. A field-store error
// raises 508.
//
// Thread safety: belongs to the thread that made it.
#ifndef PELK_SORV2_MODULE_OCCURRENCE_LIST_H_
#define PELK_SORV2_MODULE_OCCURRENCE_LIST_H_

#include <cstdint>
#include <istream>
#include <span>

#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/storage/field_store.h"

namespace Pelk {
namespace Sorv2 {

class OccurrenceList {
 public:
  OccurrenceList(const FieldStore& store, uint32_t textID, std::istream* in)
      : m_store(store), m_textID(textID) {
    if (!in) m_list = store.GetFixedList(textID);
    if (!m_list.empty()) return;
    uint32_t count = 0;
    unsigned char err = 0;
    m_copy = in ? store.GetList(in, textID, &count, &err) : store.GetList(textID, &count, &err);
    if (err != 0) throw SorvException(SorvException::BadCall);
    m_list = std::span<const RWIndex_t>(m_copy, count);
  }
  ~OccurrenceList() {
    if (m_copy) m_store.ReleaseList(m_copy, m_textID);
  }
  OccurrenceList(const OccurrenceList&) = delete;
  OccurrenceList& operator=(const OccurrenceList&) = delete;

  const RWIndex_t* data() const { return m_list.data(); }
  uint32_t size() const { return static_cast<uint32_t>(m_list.size()); }
  std::span<const RWIndex_t> span() const { return m_list; }

 private:
  const FieldStore& m_store;
  uint32_t m_textID;
  RWIndex_t* m_copy = nullptr;  // from GetList
  std::span<const RWIndex_t> m_list;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_OCCURRENCE_LIST_H_
