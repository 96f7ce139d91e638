// ListElements: the elements of one stored list as a reader gets them.
//
// Either a view of elements that lie in one piece where the list keeps them
// (the slot of a one-element list, a run of a shared array), valid as long
// as the list and its owner are, or a calloc'ed copy that this object owns
// and frees. Readers take the span; the element-array calls of the stores
// hand the elements out with release(), which keeps their rule: nothing for
// no elements, the slot itself for one, and for two or more a block that
// the caller frees.
//
// Move-only. Not synchronised: one owner at a time.
#ifndef PELK_SORV2_STORAGE_LIST_ELEMENTS_H_
#define PELK_SORV2_STORAGE_LIST_ELEMENTS_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "pelk/sorv2/foundations/out_of_memory.h"

namespace Pelk::Sorv2 {

class ListElements {
 public:
  ListElements() = default;
  // Elements that stay where they are.
  static ListElements View(std::span<const uint32_t> elements) {
    ListElements e;
    e.m_elements = elements;
    return e;
  }
  // Takes over `copy`, a calloc'ed block of `count` elements.
  static ListElements Adopt(uint32_t* copy, uint32_t count) {
    ListElements e;
    e.m_copy.reset(copy);
    e.m_elements = std::span<const uint32_t>(copy, copy ? count : 0);
    return e;
  }

  std::span<const uint32_t> span() const { return m_elements; }
  const uint32_t* data() const { return m_elements.data(); }
  uint32_t size() const { return static_cast<uint32_t>(m_elements.size()); }
  bool empty() const { return m_elements.empty(); }
  auto begin() const { return m_elements.begin(); }
  auto end() const { return m_elements.end(); }

  // The elements as the array calls give them: null when empty; a single
  // viewed element where it lies; else a calloc'ed block that the caller
  // frees (the copy held, or a new copy of a view; raises 5 when it cannot
  // be had). Leaves this object empty.
  uint32_t* release() {
    const std::span<const uint32_t> elements = m_elements;
    m_elements = {};
    if (m_copy) return m_copy.release();
    if (elements.size() < 2) return const_cast<uint32_t*>(elements.data());
    void* copy = std::calloc(elements.size(), sizeof(uint32_t));
    if (copy == nullptr) RaiseOutOfMemory();
    std::memcpy(copy, elements.data(), elements.size_bytes());
    return static_cast<uint32_t*>(copy);
  }

 private:
  struct Free {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint32_t, Free> m_copy;
  std::span<const uint32_t> m_elements;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_LIST_ELEMENTS_H_
