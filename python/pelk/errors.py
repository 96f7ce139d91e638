"""The exceptions of pelk: every failure of the library or of bad input is a
``pelk.Error`` carrying the library's error id and message."""

from __future__ import annotations

# The library's error ids that have a class of their own.
_INVALID_ARGUMENT = 1
_FILE_ERRORS = frozenset({3, 2001, 2004})


class Error(Exception):
    """An error of the record-search library.

    ``id`` is the library's error number, ``message`` its text."""

    def __init__(self, id: int, message: str):
        super().__init__(f"{message} (error {id})")
        self.id = id
        self.message = message

    def __reduce__(self):
        return (type(self), (self.id, self.message))


class InvalidArgument(Error, ValueError):
    """A value the library refuses: an option out of range, a column the
    database does not have, a missing cell."""


class InvalidType(InvalidArgument, TypeError):
    """A value of the wrong type, such as a number where text belongs."""


class FileError(Error, OSError):
    """A file that is missing, unreadable, damaged or cannot be written."""

    def __init__(self, id: int, message: str):
        Error.__init__(self, id, message)


def _from_library(id: int, message: str, wrong_type: bool = False) -> Error:
    """The exception for the library's error `id` (called by the extension)."""
    if wrong_type:
        return InvalidType(id, message)
    if id == _INVALID_ARGUMENT:
        return InvalidArgument(id, message)
    if id in _FILE_ERRORS:
        return FileError(id, message)
    return Error(id, message)
