// The one error type of the command-line tool: a sentence for the user.
// main() prints it and exits with a non-zero status; nothing else is shown.
#ifndef SORV_TOOLS_CLI_ERROR_H_
#define SORV_TOOLS_CLI_ERROR_H_

#include <stdexcept>
#include <string>

namespace sorv {

class CliError : public std::runtime_error {
 public:
  explicit CliError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sorv

#endif  // SORV_TOOLS_CLI_ERROR_H_
