// Errors of the extension as Python sees them: every failure reaches Python
// as an instance of a pelk.Error subclass (pelk/errors.py) carrying the
// library's error id and message.
//
// C++ code raises Pelk::BaseException (or lets the library's through); the
// translator installed by RegisterErrorTranslator turns it into the Python
// exception. Code that calls the tool's pieces turns their CliError into a
// BaseException with the fitting id. InvalidType is for a value of
// the wrong Python type (a number where text belongs), which Python code
// expects to catch as TypeError.
#ifndef PELK_PYTHON_ERRORS_H_
#define PELK_PYTHON_ERRORS_H_

#include <pybind11/pybind11.h>

#include <string>

#include "pelk/base.h"

namespace pelkpy {

// A wrong Python type; reaches Python as pelk.InvalidType (a TypeError).
class InvalidType : public Pelk::BaseException {
 public:
  explicit InvalidType(const std::string& message)
      : Pelk::BaseException(Pelk::eErrInvalidArgument, message) {}
};

// Raises BaseException 1 with `message`.
[[noreturn]] void RaiseInvalid(const std::string& message);

// The Python form of `value` for messages: its repr(), cut after 60 characters.
std::string Describe(pybind11::handle value);

void RegisterErrorTranslator();

}  // namespace pelkpy

#endif  // PELK_PYTHON_ERRORS_H_
