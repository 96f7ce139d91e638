"""Shared fixtures: the sorv tool of this build and a small generated data
set (records and damaged copies written by `sorv gen`)."""

import os
import subprocess

import pandas as pd
import pytest

SORV = os.environ.get("SORV_TOOL", "sorv")
FEBRL = os.path.join(os.environ.get("SORV_SHARED_DATA_DIR", ""), "febrl")


def run_sorv(*args, cwd=None):
    return subprocess.run([SORV, *map(str, args)], check=True, capture_output=True, text=True,
                          cwd=cwd).stdout


def read_csv(path, **options):
    return pd.read_csv(path, dtype=str, keep_default_na=False, **options)


@pytest.fixture(scope="session")
def sample(tmp_path_factory):
    """Paths and frames of 2,000 generated records and 200 damaged copies."""
    folder = tmp_path_factory.mktemp("sample")
    run_sorv("gen", "--records", 2000, "--queries", 200, "--seed", 3, "--quiet", cwd=folder)
    records, queries = folder / "records.csv", folder / "queries.csv"
    return {"folder": folder, "records_csv": records, "queries_csv": queries,
            "records": read_csv(records), "queries": read_csv(queries)}


@pytest.fixture(scope="session")
def sample_db(sample):
    import pelk

    db = pelk.Database()
    db.add_frame(sample["records"], key="rec_id")
    return db
