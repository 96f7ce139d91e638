// The string table of the base layer.
#include <algorithm>
#include <iterator>

#include "pelk/base.h"

namespace Pelk {

namespace {

struct StringRow {
  int32_t id;
  const char* text;
};

// Sorted by id for the binary search in Find().
constexpr StringRow kStringTable[] = {
    {101, "Unknown error in Pelk library occurred."},
    {102, "Unknown error in Pelk library occurred: %s"},
    {110, "Invalid file path \"%s\" specified."},
    {111, "Invalid file path \"(NULL)\" specified."},
    {120, "Index out of range: %s"},
    {131, "Pelk exception number %ld"},
    {134, "Invalid argument: %s."},
    {135, "Invalid argument specified."},
    {201, "Pelk exception number %ld"},
    {400, "Could not create file: %s"},
    {401, "Could not open file: %s"},
    {402, "Could not read file: %s"},
    {403, "Could not write file: %s"},
    {404, "This file format is not supported: %s"},
    {405, "Could not read file"},
    {406, "Could not write file"},
    {407, "The file is locked: %s"},
    {410, "XML format error: %s"},
    {420, "The operation was canceled by the user."},
    {430, "Operating system error %ld"},
    {440, "Collection error: %s"},
    {504, "Pelk exception number %ld"},
    {505, "Out of memory"},
};

// lower_bound() stops at the first row whose id is not below the key, so the id still has to be
// compared: 103 lands on row 110 and yields nullptr, and 506 runs to the end of the table.
const char* Find(int32_t id) {
  const auto* end = std::end(kStringTable);
  const auto* row = std::lower_bound(std::begin(kStringTable), end, id,
                                     [](const StringRow& r, int32_t key) { return r.id < key; });
  return (row != end && row->id == id) ? row->text : nullptr;
}

// Text without the placeholder stays as it is, which lets Format() try both placeholders on any
// row.
void ReplaceFirst(std::string& text, const char* placeholder, const std::string& value) {
  const auto pos = text.find(placeholder);
  if (pos != std::string::npos) text.replace(pos, std::char_traits<char>::length(placeholder), value);
}

}  // namespace

bool ResMgr::Init(void*) { return true; }

// An unknown id gives an empty string, so callers never see the nullptr from Find().
std::string ResMgr::GetString(int32_t id) {
  const char* text = Find(id);
  return text ? std::string(text) : std::string();
}

// The number goes in before the argument, so a "%ld" inside the argument is kept literally: row
// 102 with "50%ld" ends in "occurred: 50%ld". In the reverse order the number would overwrite part
// of the caller's text.
std::string ResMgr::Format(int32_t id, const std::string& argument, int64_t number) {
  std::string text = GetString(id);
  ReplaceFirst(text, "%ld", std::to_string(number));
  ReplaceFirst(text, "%s", argument);
  return text;
}

}  // namespace Pelk
