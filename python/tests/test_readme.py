"""The README's Python example runs as written from the top of a tree, on
a small set of the files the README's commands write into out/."""

import os
import re
import subprocess
import sys

import pelk
from conftest import run_sorv


def test_readme_example_runs(tmp_path):
    readme = open(os.path.join(os.environ["SORV_SOURCE_DIR"], "README.md")).read()
    section = readme[readme.index("## The Python package `pelk`"):]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(example.strip().splitlines()) <= 10
    (tmp_path / "out").mkdir()
    run_sorv("gen", "--records", 3000, "--queries", 200, "--quiet", "--out-records",
             "out/records.csv", "--out-queries", "out/queries.csv", cwd=tmp_path)
    out = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, check=True,
                         capture_output=True, text=True).stdout
    assert "Hit(record_id=" in out and "'recall_at_10': " in out
    assert len(pelk.Database.open(tmp_path / "out" / "people-py.sorv")) == 3000
