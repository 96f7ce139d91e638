/*
 * Appends one value to a CSV line, quoting it only when needed; the caller adds the delimiters and
 * the line end.
 */
#include "tools/sorv/csv_field.h"

namespace sorv {

void AppendCsvField(std::string& line, std::string_view value, char delimiter) {
  const bool quote = value.find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) {
    line.append(value);
    return;
  }
  line.push_back('"');
  for (char c : value) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

}  // namespace sorv
