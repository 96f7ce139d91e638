// QueryGuid: the 128-bit identifier of a query.
//
// Laid out like a Windows GUID (a 32-bit, two 16-bit and eight 8-bit
// fields), so that its text form is the familiar one. New identifiers are
// random (version 4, variant 1).
#ifndef PELK_SORV2_QUERY_QUERY_GUID_H_
#define PELK_SORV2_QUERY_QUERY_GUID_H_

#include <cstdint>
#include <string>

#include "pelk/export.h"

namespace Pelk {

struct PELK_SORV_API QueryGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  // 122 random bits, marked as version 4: drawn from a generator of the
  // calling thread that std::random_device seeds (again in the child of a
  // fork).
  static QueryGuid NewRandom();

  // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": upper-case hexadecimal, every
  // field padded with zeros, no braces.
  std::string ToString() const;

  friend bool operator==(const QueryGuid&, const QueryGuid&) = default;
};

}  // namespace Pelk

#endif  // PELK_SORV2_QUERY_QUERY_GUID_H_
