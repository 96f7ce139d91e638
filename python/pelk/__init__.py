"""pelk: fuzzy search of records (people, companies, addresses) from Python.

    import pandas as pd, pelk
    db = pelk.Database()
    db.add_frame(records, key="rec_id")
    db.search({"surname": "smyth", "given_name": "jon"})
    matches = db.match(queries, key="rec_id")
    pelk.evaluate(matches)

The search defaults are those of the ``sorv`` tool (one definition in the
C++ host API, ``pelk.QueryOptions()``)."""

from ._pelk import Evaluation, FieldMatching, QueryOptions, SearchType, Splitting
from .database import Database, query_options
from .errors import Error, FileError, InvalidArgument, InvalidType
from .evaluation import evaluate
from .hit import Hit, merge

__all__ = [
    "Database", "Hit", "merge", "evaluate", "query_options", "QueryOptions", "SearchType",
    "Evaluation", "FieldMatching", "Splitting", "Error", "InvalidArgument", "InvalidType",
    "FileError",
]
