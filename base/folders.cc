/*
 * Creates folders and checks for them, turning filesystem errors into false through an error code
 * instead of an exception.
 */
#include <filesystem>
#include <system_error>

#include "pelk/base.h"

namespace Pelk {

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // create_directories() returns false for a folder that already exists, so success is judged by
  // whether the folder is there afterwards.
  return std::filesystem::is_directory(path, ec);
}

bool PelkFolderExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace Pelk
