"""Recall of match results under the ground-truth rules of ``sorv eval``."""

from __future__ import annotations

from typing import Optional

from . import _pelk
from .errors import InvalidArgument


def evaluate(matches, rule: Optional[str] = None) -> dict:
    """Recall at 1 and at 10 of a result of ``Database.match``.

    `matches` needs the columns ``query``, ``rank`` and ``record``. `rule`:
    ``"febrl"`` (``rec-N-org`` is the original of ``rec-N-dup-K``),
    ``"gen"`` (``gN`` of ``gN-qK``, as ``sorv gen`` writes) or None for the
    rule the first query key follows. Returns a dict with ``queries``,
    ``recall_at_1``, ``recall_at_10`` and the ``rule`` used."""
    missing = [c for c in ("query", "rank", "record") if c not in getattr(matches, "columns", ())]
    if missing:
        raise InvalidArgument(1, f"the match result lacks the column(s) {missing}")
    return _pelk.evaluate(matches["query"].tolist(), matches["rank"].tolist(),
                          matches["record"].tolist(), rule)
