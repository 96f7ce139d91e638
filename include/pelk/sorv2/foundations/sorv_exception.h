// The record-search library's own exception. It brings along the range
// check of packed record/word indexes (rw_index.h), which raises it.
#ifndef PELK_SORV2_FOUNDATIONS_SORV_EXCEPTION_H_
#define PELK_SORV2_FOUNDATIONS_SORV_EXCEPTION_H_

#include <cstdint>
#include <string>

#include "pelk/base.h"
#include "pelk/export.h"
#include "pelk/sorv2/foundations/rw_index.h"  // the range check of packed indexes

namespace Pelk::Sorv2 {

// Thrown by value for the library's codes 500 to 522 and for the general
// codes of the base layer (1, 3, 5, 8) that the library raises itself. The
// description depends on the code alone; the argument is not part of it.
class PELK_SORV_API SorvException : public BaseException {
 public:
  enum ExceptionType : int32_t {
    NameAlreadyExists = 500,
    DiskWriteError = 501,
    DiskReadError = 502,
    WrongVersion = 503,
    BeyondLimits = 504,
    Reserved505 = 505,
    EngineError = 506,
    InconsistentState = 507,
    BadCall = 508,
    InconsistentLoading = 509,
    InconsistentSaving = 510,
    FieldStepTooLarge = 515,
    SubfieldStepTooLarge = 516,
    EntriesNotSequential = 517,
    FieldIdZero = 518,
    UnexpectedMove = 519,
    RecIdNotPositive = 520,
    RecIdNotFound = 521,
    MultithreadingError = 522,
  };

  explicit SorvException(int32_t code);
  SorvException(int32_t code, const std::string& argument);
  SorvException(const SorvException&) = default;
  SorvException& operator=(const SorvException&) = default;
  ~SorvException() override;

  std::string GetErrorDescription() const override;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_SORV_EXCEPTION_H_
