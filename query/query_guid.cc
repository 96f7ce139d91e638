#include "pelk/sorv2/query/query_guid.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <random>

namespace Pelk {

namespace {

// Bumped in the child of every fork, so that a child's threads draw new
// seeds instead of repeating the parent's identifiers.
std::atomic<unsigned> g_forks{0};

void CountFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

// The generator of the calling thread, seeded from the random device when
// the thread first asks and again after a fork. A query draws from it
// rather than from the device: the device's hardware instruction costs
// about a microsecond a call on a virtual machine and ten times more once
// it is drawn from steadily, where a query wants four.
std::mt19937_64& ThreadGenerator() {
  static const bool registered = pthread_atfork(nullptr, nullptr, CountFork) == 0;
  (void)registered;
  thread_local std::mt19937_64 generator;
  thread_local bool seeded = false;
  thread_local unsigned seededAt = 0;  // g_forks when it was seeded
  const unsigned forks = g_forks.load(std::memory_order_relaxed);
  if (!seeded || seededAt != forks) {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    generator.seed(seed);
    seeded = true;
    seededAt = forks;
  }
  return generator;
}

}  // namespace

QueryGuid QueryGuid::NewRandom() {
  std::mt19937_64& generator = ThreadGenerator();
  uint8_t bytes[16];
  for (int i = 0; i < 16; i += 8) {
    const uint64_t word = generator();
    for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<uint8_t>(word >> (8 * b));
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
