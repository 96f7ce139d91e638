/*
 * Writes, reads and finds the project section at the end of a project file's content, and removes
 * module files the project no longer uses. The writer and SectionBytes follow one layout, and the
 * reader recomputes the size from what it has read to check the stored one. FindProjectExtension
 * works back from the end of the content to the section's start, then hands over to
 * ReadProjectExtension, which expects the stream to stand there. CommittedGeneration wraps that
 * search for a path and turns failure into 0.
 */
#include "database/project_extension.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/checksum.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"

namespace Pelk::Sorv2 {

namespace {

constexpr char kTag[4] = {'P', 'K', 'X', '1'};

[[noreturn]] void NotASection(const std::string& path) {
  throw SorvException(SorvException::InconsistentState,
                      DamagedFileText(path, "its project section is not valid"));
}

// Digits only, and at least one.
bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Counts the trailing length field too. Two checksums and 5 bytes of host data give 4 + 4 + 4 + 8
// + 4 + 5 + 4 = 33. The sum is 64-bit, so a large checksum count cannot wrap it.
uint64_t SectionBytes(const ProjectExtension& extension) {
  return sizeof kTag + 4 + 4 + 4 * uint64_t{extension.moduleChecksums.size()} + 4 +
         extension.hostData.size() + 4;
}

}  // namespace

void WriteProjectExtension(std::ostream* out, const ProjectExtension& extension) {
  StreamHelper::WriteBytes(out, kTag, sizeof kTag);
  StreamHelper::WriteULong(out, extension.generation);
  StreamHelper::WriteULong(out, static_cast<uint32_t>(extension.moduleChecksums.size()));
  StreamHelper::WriteULongs(out, extension.moduleChecksums);
  StreamHelper::WriteULong(out, static_cast<uint32_t>(extension.hostData.size()));
  StreamHelper::WriteBytes(out, extension.hostData.data(), extension.hostData.size());
  StreamHelper::WriteULong(out, static_cast<uint32_t>(SectionBytes(extension)));
}

bool ReadProjectExtension(std::istream* in, uint64_t contentEnd, const std::string& path,
                          ProjectExtension& extension) {
  const std::streamoff at = in->tellg();
  if (at < 0) NotASection(path);
  if (static_cast<uint64_t>(at) == contentEnd) return false;
  const uint64_t left = contentEnd - static_cast<uint64_t>(at);
  try {
    SectionReader section = SectionReader::File(in);
    char tag[sizeof kTag];
    section.Bytes(tag, sizeof tag);
    if (std::memcmp(tag, kTag, sizeof kTag) != 0) NotASection(path);
    ProjectExtension read;
    read.generation = section.ULong();
    const uint32_t count = section.ULong();
    // With 20 bytes left, at most 5 checksums pass, so a damaged count is refused before the
    // resize allocates for it.
    if (read.generation > 1 || count > left / 4) NotASection(path);
    read.moduleChecksums.resize(count);
    section.ULongs(read.moduleChecksums);
    const uint32_t bytes = section.ULong();
    if (bytes > left) NotASection(path);
    read.hostData.resize(bytes);
    section.Bytes(read.hostData.data(), bytes);
    const uint32_t sectionBytes = section.ULong();
    // The stored size must match both the fields just read and the distance to contentEnd, so
    // nothing may lie between the section and the end of the content.
    if (sectionBytes != SectionBytes(read) || sectionBytes != left) NotASection(path);
    // Assigned only after the last check, so the caller's object stays as it was when this raises
    // or returns false.
    extension = std::move(read);
  } catch (const FileIOException&) {
    NotASection(path);
  }
  return true;
}

bool FindProjectExtension(std::istream* in, uint64_t contentEnd, const std::string& path,
                          ProjectExtension& extension) {
  constexpr uint32_t kSmallest = sizeof kTag + 4 + 4 + 4 + 4;
  if (contentEnd < kSmallest) return false;
  // seekg fails on a stream whose failbit is set, so the state left by earlier reads is cleared
  // first.
  in->clear();
  in->seekg(static_cast<std::streamoff>(contentEnd - 4));
  uint32_t sectionBytes = 0;
  char tag[sizeof kTag];
  try {
    SectionReader section = SectionReader::File(in);
    sectionBytes = section.ULong();
    // In a file without a section these are arbitrary bytes; the bounds keep the subtraction below
    // from wrapping. With contentEnd 1000 and a size of 33, the section starts at 967.
    if (sectionBytes < kSmallest || sectionBytes > contentEnd) return false;
    in->seekg(static_cast<std::streamoff>(contentEnd - sectionBytes));
    section.Bytes(tag, sizeof tag);
  } catch (const FileIOException&) {
    return false;
  }
  if (std::memcmp(tag, kTag, sizeof kTag) != 0) return false;
  in->seekg(static_cast<std::streamoff>(contentEnd - sectionBytes));
  return ReadProjectExtension(in, contentEnd, path, extension);
}

uint32_t CommittedGeneration(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return 0;
  try {
    const CheckedFile file = VerifyFileChecksum(in, path);
    ProjectExtension extension;
    if (!FindProjectExtension(&in, file.contentBytes, path, extension)) return 0;
    return extension.generation;
  } catch (const BaseException&) {
    return 0;
  }
}

void RemoveStaleModuleFiles(const std::string& folder, const std::string& name,
                            uint32_t generation, uint64_t count) {
  const std::string prefix = name + "_mod";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // filename() is a temporary path: its name is kept for the views below.
    const std::string whole = entry.path().filename().native();
    std::string_view file = whole;
    if (file.size() > 4 && file.substr(file.size() - 4) == ".tmp") file.remove_suffix(4);
    if (file.substr(0, prefix.size()) != prefix || file.size() < prefix.size() + 4 ||
        file.substr(file.size() - 4) != ".tqm") {
      continue;
    }
    // <n>.tqm or <n>_<generation>.tqm
    std::string_view number = file.substr(prefix.size(), file.size() - prefix.size() - 4);
    uint32_t fileGeneration = 0;
    const size_t underscore = number.find('_');
    if (underscore != std::string_view::npos) {
      const std::string_view g = number.substr(underscore + 1);
      number = number.substr(0, underscore);
      // At most nine digits reach stoul, so the value fits 32 bits; the 19 digits allowed below
      // likewise fit 64 bits. A name that fails either test is left on disk.
      if (!IsNumber(g) || g.size() > 9) continue;
      fileGeneration = static_cast<uint32_t>(std::stoul(std::string(g)));
    }
    if (!IsNumber(number) || number.size() > 19) continue;
    const bool temporary = file.size() != whole.size();
    const uint64_t n = std::stoull(std::string(number));
    // For the name a with generation 1 and count 3, a_mod3_1.tqm stays, while a_mod4_1.tqm,
    // a_mod3.tqm and a_mod2_1.tqm.tmp go. A failed removal only sets ec, and the loop goes on.
    if (temporary || fileGeneration != generation || n == 0 || n > count) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

}  // namespace Pelk::Sorv2
