/*
 * Gives the database code its own exception, built from a numeric code and an optional argument
 * string. The one-argument constructor delegates to the other, whose body composes the message
 * once the base has received both values. The code alone selects the English description, and an
 * unlisted code falls back to a generic one.
 */
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

SorvException::SorvException(int32_t code) : SorvException(code, std::string()) {}

SorvException::SorvException(int32_t code, const std::string& argument)
    : BaseException(code, argument) {
  // Runs in this body and not in the base constructor, since a virtual call reaches the overrides
  // of this class only after the base part is complete.
  ComposeWhat();
}

SorvException::~SorvException() = default;

std::string SorvException::GetErrorDescription() const {
  switch (GetErrorId()) {
    case NameAlreadyExists:
      return "NameAlreadyExists";
    case DiskWriteError:
      return "DiskWriteError";
    case DiskReadError:
      return "DiskReadError";
    case WrongVersion:
      return "This database was stored with a different version that cannot be loaded any "
             "more. Please reimport the database.";
    case BadCall:
      return "BadCall";
    case InconsistentLoading:
      return "InconsistentLoading";
    case InconsistentSaving:
      return "InconsistentSaving";
    case FieldStepTooLarge:
      return "\nThe difference between two successive fieldID's is larger than 63!\n Reduce "
             "fieldID dynamic range. with Errno: 64";
    case SubfieldStepTooLarge:
      return "\nThe difference between two successive SubfieldID's is larger than 1\n "
             "Subfields must be numbered as 1,2,3...etc. Errno: 65";
    case EntriesNotSequential:
      return "\nThe word entries are not sequential (in both fieldID and subfiedlID)\n "
             "Correct entry order Errno: 66";
    case FieldIdZero:
      return "\nThe fieldID value 0 is reserved for search or only. \n Correct entry. "
             "Errno: 67";
    case UnexpectedMove:
      return "\nUnexpected move (should be Down). \n Check coding! Errno: 68";
    case RecIdNotPositive:
      return "\nRecID must be > 0 \n Check call! Errno: 69";
    case RecIdNotFound:
      return "\nA RecID not found or in error! Errno: 70";
    case MultithreadingError:
      return "\nMultithreading error! Errno: 71";
    // A code without a case still gets a text, so a new code works before its own message is
    // added.
    default:
      return "SorvExceptionDefault";
  }
}

}  // namespace Pelk::Sorv2
