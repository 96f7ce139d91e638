"""match against `sorv match` on the same data, threads, and evaluate
against `sorv eval`."""

import threading

import pandas as pd
import pytest

import pelk
from conftest import read_csv, run_sorv


@pytest.fixture(scope="module")
def sorv_matches(sample, tmp_path_factory):
    folder = tmp_path_factory.mktemp("sorv")
    project, out = folder / "sample.sorv", folder / "matches.csv"
    run_sorv("build", sample["records_csv"], project, "--key", "rec_id", "--quiet")
    run_sorv("match", project, sample["queries_csv"], out, "--quiet")
    return {"project": project, "out": out, "frame": read_csv(out)}


def as_tool_rows(matches):
    """A match frame in the tool's output form (scores as the tool prints them)."""
    return [(q, str(r), "" if r == 0 else f"{s:.6f}", "" if r == 0 else k)
            for q, r, k, s in zip(matches["query"], matches["rank"], matches["record"],
                                  matches["score"])]


def test_match_gives_the_tools_results(sample, sample_db, sorv_matches):
    matches = sample_db.match(sample["queries"], key="rec_id", threads=3)
    assert list(matches.columns) == ["query", "rank", "record", "score"]
    tool = sorv_matches["frame"][["query_key", "rank", "score", "record_key"]]
    assert as_tool_rows(matches) == list(tool.itertuples(index=False, name=None))
    # A database opened from the tool's project matches alike.
    opened = pelk.Database.open(sorv_matches["project"]).match(sample["queries"], key="rec_id")
    pd.testing.assert_frame_equal(opened, matches)


@pytest.mark.parametrize("disk", [False, True])
def test_threads_and_concurrent_matches_agree(sample, sample_db, tmp_path, disk):
    queries = sample["queries"]
    one = sample_db.match(queries, key="rec_id", threads=1)
    db = sample_db
    if disk:  # several modules in module files, searched by several threads
        db = pelk.Database.create(tmp_path / "disk.sorv", disk=True)
        for start in range(0, 2000, 500):
            db.add_frame(sample["records"].iloc[start:start + 500], key="rec_id")
            db.finish()
        db.save()
        db = pelk.Database.open(tmp_path / "disk.sorv")
        one = db.match(queries, key="rec_id", threads=1)
    answers = []
    workers = [threading.Thread(target=lambda: answers.append(
        db.match(queries, key="rec_id", threads=4))) for _ in range(3)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert len(answers) == 3
    for many in answers:
        pd.testing.assert_frame_equal(one, many)


def test_queries_without_hits_and_subsets_of_columns(sample_db):
    queries = pd.DataFrame({"id": [7, 8, 9], "surname": ["qqqqzz", "smith", ""],
                            "unknown": ["a", "b", "c"]})
    matches = sample_db.match(queries, key="id", top=2)
    first = matches.groupby("query").first()
    assert list(first.index) == [7, 8, 9]  # keys as given, every query named
    assert (first.loc[7, "rank"], first.loc[9, "rank"]) == (0, 0)
    assert first.loc[7, "record"] is None and pd.isna(first.loc[7, "score"])
    assert (matches[matches["query"] == 8]["rank"] >= 1).all()
    assert len(sample_db.match(queries.iloc[:0], key="id")) == 0


def test_evaluate_gives_the_tools_recall(sample_db, sample, sorv_matches):
    matches = sample_db.match(sample["queries"], key="rec_id")
    tool = dict(line.split(": ") for line in run_sorv("eval", sorv_matches["out"]).splitlines())
    ours = pelk.evaluate(matches)
    assert ours["rule"] == "gen" and ours["queries"] == int(tool["queries"])
    assert f"{ours['recall_at_1']:.4f}" == tool["recall@1"]
    assert f"{ours['recall_at_10']:.4f}" == tool["recall@10"]
    assert pelk.evaluate(matches, rule="gen") == ours


@pytest.mark.parametrize("rule, rows, expected", [
    ("febrl", [("rec-1-dup-0", 2, "rec-1-org"), ("rec-2-dup-0", 0, None)], (2, 0.0, 0.5)),
    ("febrl", [("rec-1-dup-0", 1, "rec-1-org"), ("rec-1-dup-0", 2, "rec-9-org")], (1, 1.0, 1.0)),
    ("gen", [("g1-q0", 11, "g1"), ("g2-q1", 1, "g3")], (2, 0.0, 0.0)),
    (None, [("rec-5-dup-1", 1, "rec-5-org")], (1, 1.0, 1.0)),
    (None, [("g5-q1", 0, None), ("g5-q1", 0, None)], (1, 0.0, 0.0)),
])
def test_evaluate_rules(rule, rows, expected):
    frame = pd.DataFrame(rows, columns=["query", "rank", "record"])
    result = pelk.evaluate(frame, rule=rule)
    assert (result["queries"], result["recall_at_1"], result["recall_at_10"]) == expected


@pytest.mark.parametrize("rule, rows, text", [
    (None, [("q1", 1, "g1")], "follows no"),                    # as sorv eval refuses it
    ("gen", [("rec-1-dup-0", 1, "rec-1-org")], "gen rule"),
    ("febrl", [("rec-1-dup-0", 1, "g1")], "row 0.*febrl rule"),
    ("gen", [("g1-q1", True, "g1")], "rank"),
])
def test_evaluate_refuses_keys_and_ranks_like_the_tool(rule, rows, text):
    with pytest.raises(pelk.InvalidArgument, match=text):
        pelk.evaluate(pd.DataFrame(rows, columns=["query", "rank", "record"]), rule=rule)
