"""The FEBRL pair: records of dataset4a, their damaged copies in dataset4b,
built and matched from pandas with the same recall as the tool."""

import os

import pytest

import pelk
from conftest import FEBRL, read_csv, run_sorv

pytestmark = pytest.mark.skipif(not os.path.exists(os.path.join(FEBRL, "dataset4a.csv")),
                                reason=f"the FEBRL data is not at {FEBRL}")


def test_febrl_pair_matches_like_the_tool(tmp_path):
    records = read_csv(os.path.join(FEBRL, "dataset4a.csv"), skipinitialspace=True)
    queries = read_csv(os.path.join(FEBRL, "dataset4b.csv"), skipinitialspace=True)
    db = pelk.Database()
    db.add_frame(records, key="rec_id")
    ours = pelk.evaluate(db.match(queries, key="rec_id"))
    assert ours["rule"] == "febrl" and ours["queries"] == len(queries) == 5000

    project, out = tmp_path / "febrl.sorv", tmp_path / "m.csv"
    run_sorv("build", os.path.join(FEBRL, "dataset4a.csv"), project, "--key", "rec_id", "--quiet")
    run_sorv("match", project, os.path.join(FEBRL, "dataset4b.csv"), out, "--quiet")
    tool = dict(line.split(": ") for line in run_sorv("eval", out).splitlines())
    assert f"{ours['recall_at_1']:.4f}" == tool["recall@1"]
    assert f"{ours['recall_at_10']:.4f}" == tool["recall@10"]
    assert ours["recall_at_10"] > 0.99
