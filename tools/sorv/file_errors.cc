/*
 * Turns library exceptions into sentences for the user and protects files from being overwritten
 * too early or by mistake. FileErrorText chooses its sentence by error code and leaves codes it
 * does not know to LibraryErrorText. TemporaryOutput gives a path beside the final one to write
 * to; Publish renames it into place, and without that the destructor deletes it.
 */
#include "tools/sorv/file_errors.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/sorv/cli_error.h"

namespace sorv {

namespace {

// Codes of the library's errors about files.
constexpr int32_t kWriteFailed = 2001, kStoreWriteFailed = 501;
constexpr int32_t kReadFailed = 2004, kStoreReadFailed = 502;
constexpr int32_t kOtherVersion = 503, kInconsistent = 507, kNoMemory = 5;

// The library's own sentence about a damaged file, which names the file.
bool NamesADamagedFile(const std::string& argument) {
  return argument.rfind("the file ", 0) == 0 && argument.find(" is damaged") != std::string::npos;
}

}  // namespace

std::string FileErrorText(const Pelk::BaseException& e, const std::string& path) {
  // An argument with a slash, such as /d/a.tqm, replaces the caller's path in the message. A full
  // sentence about a damaged file also holds a slash but is no path, so it is excluded here and
  // returned whole for kInconsistent.
  const std::string argument = e.GetErrorArg();
  // A failed read or write names the file it was about when it knows it.
  const std::string file =
      (!argument.empty() && argument.find('/') != std::string::npos && !NamesADamagedFile(argument))
          ? argument
          : path;
  switch (e.GetErrorId()) {
    case kWriteFailed:
    case kStoreWriteFailed:
      return "cannot write " + file + ": the disk may be full or the file or folder read-only";
    case kReadFailed:
    case kStoreReadFailed:
      return file + " cannot be read or is cut short";
    case kOtherVersion:
      return file + " was written in a format that this version cannot read";
    case kInconsistent:
      return NamesADamagedFile(argument) ? argument : file + " is damaged";
    case kNoMemory:
      return "not enough memory for " + file;
    default:
      return file + ": " + LibraryErrorText(e);
  }
}

std::string LibraryErrorText(const Pelk::BaseException& e) {
  // Most errors describe themselves; a few only name a type.
  const std::string what = e.what();
  // A text containing "Exception" is taken for a bare type name, and the error number and argument
  // are shown instead.
  if (what.find("Exception") == std::string::npos) return what;
  const std::string argument = e.GetErrorArg();
  return "the record-search library failed with error " + std::to_string(e.GetErrorId()) +
         (argument.empty() ? "" : " (" + argument + ")");
}

void RefuseOutputOverInput(const std::string& output, const std::string& input,
                           const std::string& what) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // equivalent compares the files themselves and so sees through links, but it needs both to
  // exist. Otherwise the resolved paths are compared.
  const bool same = fs::exists(output, ec) && fs::exists(input, ec)
                        ? fs::equivalent(output, input, ec)
                        : fs::weakly_canonical(output, ec) == fs::weakly_canonical(input, ec);
  if (same) {
    throw CliError("the output " + output + " is the " + what + "; writing it would destroy it");
  }
}

TemporaryOutput::TemporaryOutput(const std::string& output)
    : output_(output), path_(output + ".tmp") {}

TemporaryOutput::~TemporaryOutput() {
  if (!published_) std::remove(path_.c_str());
}

void TemporaryOutput::Publish() {
  // The temporary file lies in the output's own folder, so the rename stays within one file
  // system; on POSIX it replaces an existing output in one step.
  if (std::rename(path_.c_str(), output_.c_str()) != 0)
    throw CliError("cannot replace " + output_ + ": the folder may be read-only");
  // Set only after success, so the destructor still removes the temporary file when the rename
  // fails.
  published_ = true;
}

}  // namespace sorv
