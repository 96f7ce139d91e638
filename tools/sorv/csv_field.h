// Writing one field of a CSV line, as `sorv search` and `sorv match` print
// their rows.
#ifndef SORV_TOOLS_CSV_FIELD_H_
#define SORV_TOOLS_CSV_FIELD_H_

#include <string>
#include <string_view>

namespace sorv {

// Writes `value` as one CSV field, quoted when it holds the delimiter, a
// quote, a line break or blanks at either end.
void AppendCsvField(std::string& line, std::string_view value, char delimiter);

}  // namespace sorv

#endif  // SORV_TOOLS_CSV_FIELD_H_
