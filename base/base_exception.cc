// The exception classes of the base layer. Descriptions come from the
// string table so that every component words the same code the same way.
#include "pelk/base.h"

namespace Pelk {

namespace {

// String table rows used for the descriptions below.
enum : int32_t {
  // Each value must be the id of a row in ResMgr's string table: an id without a row yields an
  // empty description rather than an error.
  kUnknownError = 101,
  kUnknownErrorWithText = 102,
  kInvalidPath = 110,
  kInvalidNullPath = 111,
  kIndexOutOfRange = 120,
  kExceptionNumber = 131,
  kInvalidArgumentWithText = 134,
  kInvalidArgument = 135,
  kCouldNotReadFile = 402,
  kCouldNotWriteFile = 403,
  kCouldNotReadAnyFile = 405,
  kCouldNotWriteAnyFile = 406,
  kFileLocked = 407,
  kXMLFormat = 410,
  kUserCanceled = 420,
  kSystemError = 430,
  kCollectionError = 440,
  kOutOfMemory = 505,
};

}  // namespace

BaseException::BaseException(int32_t code) : BaseException(code, std::string()) {}

// While this constructor runs the object is still a plain BaseException, so the text composed here
// comes from BaseException::GetErrorDescription(). Derived constructors therefore call
// ComposeWhat() again once their own fields are set; a new derived class that overrides the
// description has to do the same, or it keeps the base text.
BaseException::BaseException(int32_t code, const std::string& argument)
    : m_code(code), m_argument(argument) {
  ComposeWhat();
}

BaseException::~BaseException() = default;

std::string BaseException::GetErrorDescription() const {
  const bool hasArg = !m_argument.empty();
  switch (m_code) {
    case eErrInvalidArgument:
      return hasArg ? ResMgr::Format(kInvalidArgumentWithText, m_argument)
                    : ResMgr::GetString(kInvalidArgument);
    case eErrInvalidFilePath:
      return hasArg ? ResMgr::Format(kInvalidPath, m_argument)
                    : ResMgr::GetString(kInvalidNullPath);
    case eErrOutOfMemory:
      return ResMgr::GetString(kOutOfMemory);
    case eErrIndexOutOfRange:
      return ResMgr::Format(kIndexOutOfRange, m_argument);
    case eErrTaskFailed:
      return hasArg ? ResMgr::Format(kUnknownErrorWithText, m_argument)
                    : ResMgr::GetString(kUnknownError);
    // A code without a case is shown by its number. Row 131 holds only %ld, so the argument is
    // passed empty here and ComposeWhat() appends it.
    default:
      return ResMgr::Format(kExceptionNumber, std::string(), m_code);
  }
}

// Assigning m_what first lets the call from a derived constructor replace the base text. The
// argument is appended only if the description does not contain it yet: a CollectionException with
// "abc" stays "Collection error: abc", while eErrOutOfMemory with "abc" becomes "Out of memory:
// abc".
void BaseException::ComposeWhat() {
  m_what = GetErrorDescription();
  if (!m_argument.empty() && m_what.find(m_argument) == std::string::npos) {
    m_what += ": ";
    m_what += m_argument;
  }
}

OutOfBoundsException::OutOfBoundsException(int32_t code, int32_t current, int32_t max)
    : BaseException(code), m_current(current), m_max(max) {
  ComposeWhat();
}

// Position 7 with a limit of 5 gives "Index out of range: 7 (maximum 5)".
std::string OutOfBoundsException::GetErrorDescription() const {
  return ResMgr::Format(kIndexOutOfRange,
                        std::to_string(m_current) + " (maximum " + std::to_string(m_max) + ")");
}

FileIOException::FileIOException(int32_t code) : FileIOException(code, std::string()) {}

FileIOException::FileIOException(int32_t code, const std::string& argument)
    : FileIOException(code, argument, std::string()) {}

FileIOException::FileIOException(int32_t code, const std::string& argument,
                                 const std::string& pathname)
    : BaseException(code, argument), m_pathname(pathname) {
  ComposeWhat();
}

// The pathname takes precedence as the file name, and ComposeWhat() then adds the argument: "a.db"
// with argument "disk full" and eErrFileWrite gives "Could not write file: a.db: disk full". A
// code other than eErrFileWrite is worded as a read failure.
std::string FileIOException::GetErrorDescription() const {
  const std::string name = m_pathname.empty() ? GetErrorArg() : m_pathname;
  const bool write = GetErrorId() == eErrFileWrite;
  if (name.empty()) {
    return ResMgr::GetString(write ? kCouldNotWriteAnyFile : kCouldNotReadAnyFile);
  }
  return ResMgr::Format(write ? kCouldNotWriteFile : kCouldNotReadFile, name);
}

LockException::LockException(int32_t code, const std::string& pathname)
    : BaseException(code), m_pathname(pathname) {
  ComposeWhat();
}

std::string LockException::GetErrorDescription() const {
  return ResMgr::Format(kFileLocked, m_pathname);
}

XMLFormatException::XMLFormatException(int32_t code, const std::string& argument,
                                       const std::string& detail)
    : BaseException(code, argument), m_detail(detail) {
  ComposeWhat();
}

// Only the detail goes into the row; ComposeWhat() adds the argument behind it, so detail "bad
// tag" and argument "a.xml" give "XML format error: bad tag: a.xml".
std::string XMLFormatException::GetErrorDescription() const {
  return ResMgr::Format(kXMLFormat, m_detail);
}

UserCanceledException::UserCanceledException(int32_t code) : BaseException(code) {
  ComposeWhat();
}

std::string UserCanceledException::GetErrorDescription() const {
  return ResMgr::GetString(kUserCanceled);
}

StructuredException::StructuredException(int32_t code, uint32_t value)
    : BaseException(code), m_value(value) {
  ComposeWhat();
}

// m_value is unsigned and widens to the 64-bit number of Format(), so 0xFFFFFFFF prints as
// 4294967295 and not as -1.
std::string StructuredException::GetErrorDescription() const {
  return ResMgr::Format(kSystemError, std::string(), m_value);
}

WinOperationException::WinOperationException(int32_t code, uint32_t value)
    : BaseException(code), m_value(value) {
  ComposeWhat();
}

std::string WinOperationException::GetErrorDescription() const {
  return ResMgr::Format(kSystemError, std::string(), m_value);
}

CollectionException::CollectionException(int32_t code, const std::string& argument)
    : BaseException(code, argument) {
  ComposeWhat();
}

std::string CollectionException::GetErrorDescription() const {
  return ResMgr::Format(kCollectionError, GetErrorArg());
}

}  // namespace Pelk
