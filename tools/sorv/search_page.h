// The search page that `sorv serve` answers at "/": one HTML file with its
// own script and style (tools/sorv/page/search_page.html), compiled into
// the tool at build time, so the page needs nothing from any other server.
#ifndef SORV_TOOLS_SEARCH_PAGE_H_
#define SORV_TOOLS_SEARCH_PAGE_H_

#include <string_view>

namespace sorv {

std::string_view SearchPage();

}  // namespace sorv

#endif  // SORV_TOOLS_SEARCH_PAGE_H_
