// Finding a stored string through the key hash table of a module.
#ifndef PELK_SORV2_MODULE_WORD_LOOKUP_H_
#define PELK_SORV2_MODULE_WORD_LOOKUP_H_

#include <cstdint>
#include <istream>
#include <optional>

namespace Pelk {
namespace Sorv2 {

class HashVTable;
class TextStore;

// Looks `word` (zero-terminated) up through its hash `key`, probing key,
// key + 29, ... Returns its text ID, or none when the word is not stored;
// `key` is then the key under which it is stored, or the first free key of
// the probe. `in` reads the table and the strings of a disk-based module (null
// for a module in memory). Raises 507 when the table names a string beyond
// the text store.
std::optional<uint32_t> FindStoredWord(const HashVTable& table, const TextStore& texts,
                                       std::istream* in, uint32_t& key, const char16_t* word);

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_WORD_LOOKUP_H_
