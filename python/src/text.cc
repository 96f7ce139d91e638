/*
 * Converts single values between Python objects and the library's types, checking them on the way.
 * Text is copied out of the Python str, so results do not depend on the object's lifetime. A value
 * of the wrong type raises InvalidType, while one of the right type with unusable content goes to
 * RaiseInvalid.
 */
#include "python/src/text.h"

#include <cmath>

#include "python/src/errors.h"

namespace py = pybind11;

namespace pelkpy {
namespace {

// UTF-8 of a str; an unpaired surrogate (which UTF-8 cannot carry) raises.
std::string Utf8Of(py::handle str, std::string_view where) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
  if (!data) {
    PyErr_Clear();
    RaiseInvalid(std::string(where) + ": " + Describe(str) +
                 " holds an unpaired surrogate, which is not text");
  }
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace

std::string CellText(py::handle value, std::string_view where) {
  if (PyUnicode_Check(value.ptr())) return Utf8Of(value, where);
  std::string message = std::string(where) + ": " + Describe(value) + " is not text";
  if (IsMissing(value))
    message += " (a missing value: fill it with '' first, or read the CSV with dtype=str, "
               "keep_default_na=False)";
  throw InvalidType(message);
}

std::string KeyText(py::handle value, std::string_view where) {
  if (PyUnicode_Check(value.ptr())) return Utf8Of(value, where);
  if (IsMissing(value))
    throw InvalidType(std::string(where) + ": the key " + Describe(value) + " is missing");
  // The int 7 and the str "7" thus give the same key.
  return Utf8Of(py::str(value), where);
}

py::str ToPython(std::u16string_view units) {
  int byte_order = -1;  // little-endian, as char16_t is stored on this platform
  // An unpaired surrogate becomes U+FFFD instead of raising.
  PyObject* str = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units.data()),
                                        static_cast<Py_ssize_t>(units.size() * 2), "replace",
                                        &byte_order);
  if (!str) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

bool IsMissing(py::handle value) {
  return value.is_none() ||
         (PyFloat_Check(value.ptr()) && std::isnan(PyFloat_AS_DOUBLE(value.ptr())));
}

uint64_t RecordIdOf(py::handle value, std::string_view what) {
  // bool is a subclass of int in Python, so True would otherwise pass as record 1.
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
    throw InvalidType(std::string(what) + " must be an int, not " + Describe(value));
  const unsigned long long id = PyLong_AsUnsignedLongLong(value.ptr());
  // The return value alone cannot show a failure: 2**64-1 is both the error result and a valid ID.
  if (PyErr_Occurred()) {
    PyErr_Clear();
    RaiseInvalid(std::string(what) + " " + Describe(value) + " is outside 0..2**64-1");
  }
  return id;
}

uint16_t FixedPointOf(double score) {
  // Written as a negation so that NaN, which fails both comparisons, is refused too.
  if (!(score >= 0.0 && score <= 1.0)) RaiseInvalid("the score " + std::to_string(score) + " is outside 0..1");
  // Rounded, not truncated: a step divided and multiplied again may land just below its integer.
  return static_cast<uint16_t>(std::lround(score * Pelk::Sorv2::kFixedPointOne));
}

}  // namespace pelkpy
