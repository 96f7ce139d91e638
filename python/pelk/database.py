"""The record database as Python code uses it: build from dicts or pandas
frames, search, and match whole frames of queries on many threads."""

from __future__ import annotations

import os
from typing import Mapping, Optional, Sequence, Union

from . import _pelk
from .errors import InvalidArgument, InvalidType

_QUERY_OPTIONS = tuple(name for name in dir(_pelk.QueryOptions()) if not name.startswith("_"))


def query_options(**options) -> _pelk.QueryOptions:
    """The library's query options with the given ones changed.

    Every option left out (or given as None) keeps the default that ``sorv``
    and the C++ host API share: ``top``, ``threshold``, ``search_type``,
    ``string_threshold``, ``ace_threshold``, ``max_ace_results``,
    ``evaluation``, ``weight_eval``, ``field_matching``, ``splitting``,
    ``short_words``. Enumerations take their member
    (``pelk.SearchType.EXACT``) or its int."""
    result = _pelk.QueryOptions()
    for name, value in options.items():
        if value is None:
            continue
        if name not in _QUERY_OPTIONS:
            raise InvalidType(1, f"there is no query option {name!r}; the options are "
                                 f"{', '.join(_QUERY_OPTIONS)}")
        kind = type(getattr(result, name))
        try:
            if isinstance(value, bool) != (kind is bool):
                raise TypeError
            if hasattr(kind, "__members__") and not isinstance(value, kind):
                members = {int(m): m for m in kind.__members__.values()}
                if not isinstance(value, int) or value not in members:
                    raise ValueError
                value = members[value]
            setattr(result, name, value)
        except (TypeError, ValueError):
            raise InvalidArgument(1, f"the query option {name}={value!r} is not a valid "
                                     f"{kind.__name__}") from None
    return result


def _frame_columns(frame, what: str):
    """The column names and a list of cells per column of a DataFrame."""
    if not hasattr(frame, "columns") or not hasattr(frame, "__getitem__"):
        raise InvalidType(1, f"{what} must be a pandas DataFrame, not {type(frame).__name__}")
    names = list(frame.columns)
    if len(set(names)) != len(names):
        raise InvalidArgument(1, f"{what} has duplicate column names: {names}")
    return names


class Database:
    """A record database: records of text fields, searched fuzzily.

    ``Database()`` makes one in memory; ``Database.create(path)`` one that is
    saved at `path`; ``Database.open(path)`` opens a saved database or a
    project made by ``sorv build``. Records come from ``add`` (your own
    record IDs) or ``add_frame`` (a pandas frame, whose rows are numbered
    1, 2, ... and kept so that hits show them), not both in one database.
    Text is split on blanks and lower-cased (unless ``keep_case=True``)
    exactly as ``sorv build`` does.

    Used as a context manager, a database with a path is saved on leaving
    the block without an exception when it was changed, and closed in any
    case. A database may be searched from several threads at once.
    """

    def __init__(self, *, keep_case: bool = False, min_hash_table: int = 0,
                 max_ace_store: int = 0, max_text_store: int = 0, log_folder: str = "",
                 _bound=None):
        self._db = _bound if _bound is not None else _pelk.Database.in_memory(
            _pelk.database_options(False, keep_case, min_hash_table, max_ace_store,
                                   max_text_store, log_folder))

    @classmethod
    def create(cls, path: Union[str, os.PathLike], disk: bool = False, *,
               keep_case: bool = False, min_hash_table: int = 0, max_ace_store: int = 0,
               max_text_store: int = 0, log_folder: str = "") -> "Database":
        """A new, empty database to be saved at `path` (nothing is written
        before ``save``). With ``disk=True`` every finished module goes to a
        module file beside it and is read from there when searched. The
        module size limits (0: the library's) apply to new modules."""
        options = _pelk.database_options(disk, keep_case, min_hash_table, max_ace_store,
                                         max_text_store, log_folder)
        return cls(_bound=_pelk.Database.create(os.fspath(path), options))

    @classmethod
    def open(cls, path: Union[str, os.PathLike]) -> "Database":
        """The database saved at `path` (or a ``sorv build`` project), with
        the columns, rows, storage and case folding it was built with."""
        return cls(_bound=_pelk.Database.open(os.fspath(path)))

    # --- building

    def add(self, record_id: int, fields: Mapping[str, str]) -> None:
        """Adds a record: `fields` maps column names to text. The first
        record names the database's columns; later ones use any of them."""
        self._db.add(record_id, fields)

    def add_frame(self, frame, key: str, columns: Optional[Sequence[str]] = None) -> None:
        """Adds one record per row of the pandas DataFrame `frame`.

        `key` names the column that identifies a row (any values; kept as
        text). `columns`: the columns to search; None takes every column but
        the key for the first frame and the database's columns after that.
        The first frame's columns are kept with every row, searched or not.
        Searched cells must be text: None or NaN raise (read CSV files with
        ``dtype=str, keep_default_na=False``). A bad cell adds nothing."""
        names = _frame_columns(frame, "the frame")
        if isinstance(columns, str):
            raise InvalidType(1, f"columns must be a list of column names, not {columns!r}")
        self._db.add_frame(names, [frame[name].tolist() for name in names], key,
                           None if columns is None else list(columns))

    def finish(self) -> None:
        """Closes the open module so that its records can be searched (search
        and save do it when needed). Records added later go to a new module,
        so a database searched after every few additions ends up with many
        small modules: add the records first, then search."""
        self._db.finish()

    def save(self, path: Union[str, os.PathLike, None] = None) -> None:
        """Writes the database and its rows (`path` + ".<checksum>.rows") to
        `path`, or to the path it was created, opened or last saved with. The
        rows are written first and the database file, which names them,
        last: an interrupted save leaves the old database whole."""
        self._db.save("" if path is None else os.fspath(path))

    def close(self) -> None:
        """Gives the database's memory and files back; later calls raise."""
        self._db.close()

    def __enter__(self) -> "Database":
        return self

    def __exit__(self, exc_type, exc, tb) -> None:
        try:
            if exc_type is None and not self._db.closed and self._db.path and self._db.changed:
                self.save()
        finally:
            self.close()

    # --- what it holds

    @property
    def columns(self) -> list:
        """The searched columns, in field order."""
        return self._db.columns

    @property
    def key(self) -> Optional[str]:
        """The key column of a database built from frames, else None."""
        return self._db.key_column

    @property
    def record_count(self) -> int:
        return self._db.record_count

    def __len__(self) -> int:
        return self._db.record_count

    @property
    def path(self) -> Optional[str]:
        return self._db.path or None

    @property
    def closed(self) -> bool:
        return self._db.closed

    def __repr__(self) -> str:
        if self._db.closed:
            return "<pelk.Database closed>"
        where = self._db.path or "in memory"
        return f"<pelk.Database {where}: {len(self)} records, columns {self.columns}>"

    # --- searching

    def search(self, fields_or_text: Union[str, Mapping[str, str]], top: Optional[int] = None,
               threshold: Optional[float] = None,
               column_groups: Optional[Sequence[Sequence[str]]] = None, **options) -> list:
        """The hits of one query, best first, as ``pelk.Hit``.

        `fields_or_text`: text whose words may match any field, or a mapping
        of column to text (the key and any other column of the rows that
        is not searched are left out). `top` (most hits), `threshold` (least record
        score) and the other `options` (see ``query_options``) default to
        ``sorv``'s. `column_groups`: lists of columns whose query words also
        pair with the record words of the group's other columns (names
        written in either order); None groups given_name with surname when
        both are searched, as ``sorv`` does, and [] groups nothing."""
        return self._db.search(fields_or_text,
                               query_options(top=top, threshold=threshold, **options),
                               column_groups)

    def match(self, queries, key: str, top: Optional[int] = None,
              threads: Optional[int] = None,
              column_groups: Optional[Sequence[Sequence[str]]] = None, **options):
        """Searches with every row of the DataFrame `queries` and returns a
        DataFrame with one row per hit: ``query`` (the row's `key` value),
        ``rank`` (1, 2, ...), ``record`` (the key of the record's row, or
        the record ID for a database built with ``add``) and ``score``. A
        query without hits keeps one row of rank 0 with no record and a NaN
        score. The frame's columns that the database searches are used.

        The searches run on `threads` threads (default: the processors this
        process may use) without holding the GIL. The options are those of
        ``search``."""
        import numpy
        import pandas

        names = _frame_columns(queries, "the queries")
        if key not in names:
            raise InvalidArgument(1, f"the queries have no key column {key!r}; "
                                     f"their columns are {names}")
        searched = set(self.columns)
        used = [n for n in names if n != key and isinstance(n, str) and n in searched]
        if not used:
            raise InvalidArgument(1, f"the queries have none of the database's columns "
                                     f"{self.columns}; their columns are {names}")
        if threads is None:
            threads = len(os.sched_getaffinity(0))
        if not isinstance(threads, int) or isinstance(threads, bool) or threads < 1:
            raise InvalidArgument(1, f"threads must be an int of 1 or more, not {threads!r}")
        found = self._db.match(used, [queries[n].tolist() for n in used], threads,
                               query_options(top=top, **options), column_groups)
        ranks = found["rank"]
        if found["record_key"] is not None:
            record = pandas.Series(found["record_key"], dtype=object)
        else:
            record = pandas.arrays.IntegerArray(found["record_id"], ranks == 0)
        return pandas.DataFrame({
            "query": numpy.asarray(queries[key].to_numpy(), dtype=object)[found["query"]],
            "rank": ranks,
            "record": record,
            "score": found["score"],
        })
