// The HTML report of `sorv eval`: one self-contained page (inline CSS and
// SVG, no script, nothing fetched) with recall at k for k = 1..10, the
// score distribution of right and wrong top results (where to put
// --threshold) and the slowest queries.
#ifndef SORV_TOOLS_HTML_REPORT_H_
#define SORV_TOOLS_HTML_REPORT_H_

#include <string>

#include "tools/sorv/evaluation.h"

namespace sorv {

// The page for `eval`.
std::string HtmlReport(const Evaluation& eval);

// Writes HtmlReport(eval) to `path` through a temporary file; raises
// CliError when it cannot.
void WriteHtmlReport(const std::string& path, const Evaluation& eval);

}  // namespace sorv

#endif  // SORV_TOOLS_HTML_REPORT_H_
