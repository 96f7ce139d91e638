/*
 * Carries C++ exceptions over to Python: RaiseInvalid and InvalidType throw, and the registered
 * translator has pelk.errors build the Python error object, which then becomes the pending
 * exception.
 */
#include "python/src/errors.h"

namespace py = pybind11;

namespace pelkpy {
namespace {

// Sets the Python error that pelk.errors builds for `id` and `message`.
void SetPythonError(int32_t id, const std::string& message, bool wrong_type) {
  py::object errors = py::module_::import("pelk.errors");
  py::object error = errors.attr("_from_library")(id, message, wrong_type);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

}  // namespace

void RaiseInvalid(const std::string& message) {
  throw Pelk::BaseException(Pelk::eErrInvalidArgument, message);
}

std::string Describe(py::handle value) {
  std::string text = py::repr(value).cast<std::string>();
  // A repr of 61 bytes becomes its first 57 plus three dots, 60 in all.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

void RegisterErrorTranslator() {
  py::register_exception_translator([](std::exception_ptr p) {
    if (!p) return;
    // InvalidType is caught ahead of its base class, which would otherwise take it and lose the
    // wrong_type flag.
    try {
      std::rethrow_exception(p);
    } catch (const InvalidType& e) {
      SetPythonError(e.GetErrorId(), e.what(), true);
    } catch (const Pelk::BaseException& e) {
      SetPythonError(e.GetErrorId(), e.what(), false);
    }
  });
}

}  // namespace pelkpy
