"""Hits of a search and the merge of several ranked hit lists."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Iterable, Optional, Sequence

from . import _pelk


@dataclass(frozen=True)
class Hit:
    """One record found by a search.

    ``record_id``: the record's ID (for a database built from frames, the
    row number, from 1). ``score``: the record score, 0..1. ``words``: which
    query word matched which record word, as pairs; the record word is None
    when the database keeps no rows. ``row``: the record's row (column ->
    text) when the database was built from frames or by ``sorv build``,
    else None."""

    record_id: int
    score: float
    words: Sequence[tuple]
    row: Optional[dict]


def merge(hit_lists: Iterable[Sequence[Hit]], top: int) -> list:
    """Merges ranked hit lists (the hits of shards, say) into one, best
    first, with the library's own merge of its modules' results: the best
    `top` hits and any further ones tied with the best score; on equal
    scores the earlier list comes first. The hits are returned as given."""
    if not isinstance(top, int) or isinstance(top, bool) or top < 0:
        from .errors import InvalidArgument
        raise InvalidArgument(1, f"top must be an int of 0 or more, not {top!r}")
    return _pelk.merge([list(hits) for hits in hit_lists], top)
