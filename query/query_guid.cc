#include "pelk/sorv2/query/query_guid.h"

#include <cstdio>
#include <random>

namespace Pelk {

QueryGuid QueryGuid::NewRandom() {
  // One device per thread: queries are created from any thread, and opening
  // the device once per query would cost more than drawing from it.
  thread_local std::random_device device;
  uint8_t bytes[16];
  for (int i = 0; i < 16; i += 4) {
    const uint32_t word = device();
    bytes[i] = static_cast<uint8_t>(word);
    bytes[i + 1] = static_cast<uint8_t>(word >> 8);
    bytes[i + 2] = static_cast<uint8_t>(word >> 16);
    bytes[i + 3] = static_cast<uint8_t>(word >> 24);
  }
  QueryGuid guid;
  guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 in the top nibble of the third field, variant 1 (binary 10)
  // in the top bits of the fourth.
  guid.Data3 = static_cast<uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
  return guid;
}

std::string QueryGuid::ToString() const {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(Data1), static_cast<unsigned>(Data2),
                static_cast<unsigned>(Data3), Data4[0], Data4[1], Data4[2], Data4[3],
                Data4[4], Data4[5], Data4[6], Data4[7]);
  return text;
}

}  // namespace Pelk
