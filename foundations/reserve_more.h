// ReserveMore: room for more elements of a growing vector, made before
// anything is added.
//
// A caller that must either add all of several elements or none reserves
// first, so that only the reservation can run out of memory; growing
// geometrically keeps many small additions linear in time, as push_back's
// own growth would.
#ifndef PELK_SORV2_FOUNDATIONS_RESERVE_MORE_H_
#define PELK_SORV2_FOUNDATIONS_RESERVE_MORE_H_

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Pelk::Sorv2 {

template <typename T>
void ReserveMore(std::vector<T>& v, size_t extra) {
  const size_t needed = v.size() + extra;
  if (needed > v.capacity()) v.reserve(std::max(needed, 2 * v.capacity()));
}

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_RESERVE_MORE_H_
