// Files as the tool names them in its messages: the sentence for an error
// the library raised about a file, outputs that must not be inputs, and
// temporary outputs that disappear when a command fails.
#ifndef SORV_TOOLS_FILE_ERRORS_H_
#define SORV_TOOLS_FILE_ERRORS_H_

#include <string>

#include "pelk/base.h"

namespace sorv {

// One sentence saying what is wrong with `path` (or the file the library's
// error names itself, such as a module file of the project), without the
// names of exception types.
std::string FileErrorText(const Pelk::BaseException& e, const std::string& path);

// The sentence for a library error that names no file: its own text, or
// its code when that text is only the name of a type.
std::string LibraryErrorText(const Pelk::BaseException& e);

// Raises CliError when `output` names the same file as `input` (whether or
// not either exists yet); `what` says what the input is ("query file").
void RefuseOutputOverInput(const std::string& output, const std::string& input,
                           const std::string& what);

// The temporary file an output is written to before it replaces the
// output; removed on destruction unless Keep() was called after the rename.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::string& output);
  ~TemporaryOutput();
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::string& path() const { return path_; }
  // Renames the temporary file over the output; raises CliError naming the
  // output when that fails.
  void Publish();

 private:
  std::string output_;
  std::string path_;
  bool published_ = false;
};

}  // namespace sorv

#endif  // SORV_TOOLS_FILE_ERRORS_H_
