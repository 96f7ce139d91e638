"""The sharded database on a local Dask cluster of worker processes.

One cluster serves the whole module (its start-up dominates); the record
set is small and generated, so every test runs in seconds.
"""

import dataclasses
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

pytest.importorskip("dask.dataframe", reason="Dask is not installed (python3-dask)")
pytest.importorskip("distributed", reason="Dask's distributed scheduler is not installed "
                    "(python3-distributed)")

import dask.dataframe  # noqa: E402
import pandas  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

import pelk  # noqa: E402
from conftest import run_sorv  # noqa: E402
from pelk import distributed as sharded  # noqa: E402

TIMEOUT = 60  # seconds any one load or batch may take before a test fails
PER_SHARD = 90

GIVEN = ["anna", "jon", "john", "maria", "mario", "lena", "peter", "petra", "ida", "tom",
         "karl", "carla", "nils", "nina", "emil", "emma"]
SURNAMES = ["smith", "smyth", "meier", "meyer", "mueller", "muller", "schmidt", "schmid",
            "jones", "johnson", "berg", "burg", "lind", "linde", "holm", "holmes"]
TOWNS = ["berlin", "bern", "malmo", "malaga", "oslo", "york", "cork", "lund"]


def records(count, seed=3):
    rng = random.Random(seed)
    return pandas.DataFrame({
        "rec_id": range(1, count + 1),
        "given_name": [rng.choice(GIVEN) for _ in range(count)],
        "surname": [rng.choice(SURNAMES) for _ in range(count)],
        "town": [rng.choice(TOWNS) for _ in range(count)],
        "year": [str(rng.randint(1940, 2010)) for _ in range(count)],
    })


def queries(frame, count, seed=5):
    """Rows of `frame` with one word dropped or mistyped, keyed 'q<row>'."""
    rng = random.Random(seed)
    rows = frame.sample(count, random_state=seed).reset_index(drop=True)
    for i in range(count):
        column = rng.choice(["given_name", "surname", "town"])
        word = rows.at[i, column]
        rows.at[i, column] = word[:-1] if rng.random() < 0.5 else word + "e"
    rows["rec_id"] = [f"q{i}" for i in range(count)]
    return rows


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                      dashboard_address=None, death_timeout=TIMEOUT) as cluster, \
            Client(cluster, timeout=TIMEOUT) as client:
        yield client


@pytest.fixture(scope="module")
def frame():
    return records(500)


@pytest.fixture(scope="module")
def built(client, frame, tmp_path_factory):
    """A set of 6 shards: 3 partitions of about 167 rows, each cut into
    shards of 90 rows and the rest."""
    path = tmp_path_factory.mktemp("set") / "people"
    manifest = sharded.build_shards(dask.dataframe.from_pandas(frame, npartitions=3, sort=False),
                                    key="rec_id", path=str(path),
                                    records_per_shard=PER_SHARD, client=client)
    return manifest


def shard_rows(frame, manifest):
    """The rows of every shard, in shard order, as the build split them."""
    bounds = [0]
    for part in dask.dataframe.from_pandas(frame, npartitions=3, sort=False).partitions:
        bounds.append(bounds[-1] + len(part))
    pieces = []
    for start, end in zip(bounds, bounds[1:]):
        for first in range(start, end, manifest.records_per_shard):
            pieces.append(frame.iloc[first:min(first + manifest.records_per_shard, end)])
    return pieces


def one_database(frame, manifest):
    """One database whose modules hold the shards' records in their split."""
    db = pelk.Database()
    for piece in shard_rows(frame, manifest):
        db.add_frame(piece, key="rec_id")
        db.finish()
    return db


def ranked(hits):
    return [(hit.record_id, hit.score) for hit in hits]


def test_manifest_describes_every_shard(built, frame):
    loaded = sharded.Manifest.load(built.path)
    assert [len(p) for p in shard_rows(frame, built)] == [s["records"] for s in loaded.shards]
    assert loaded.record_count == len(frame) and len(loaded.shards) == 6
    assert loaded.columns == ["given_name", "surname", "town", "year"]
    for shard in loaded.shards:
        assert shard["sha256"] == sharded.shard_checksum(os.path.join(built.path, shard["path"]))
        assert shard["host"] is None


def test_same_answers_as_one_database_with_the_same_modules(client, built, frame):
    reference = one_database(frame, built)
    asked = queries(frame, 40)
    with sharded.ShardedDatabase(client, built.path, timeout=TIMEOUT) as db:
        assert len(db) == len(frame) and db.shard_count == 6
        assert len(set(db.workers())) == 2, "shards are spread over both workers"
        for _, row in asked.head(15).iterrows():
            fields = {c: row[c] for c in built.columns}
            for top in (1, 3, 10):
                assert ranked(db.search(fields, top=top)) == \
                    ranked(reference.search(fields, top=top))
        text = "smith anna berlin"
        assert ranked(db.search(text, top=5)) == ranked(reference.search(text, top=5))

        got = db.match(asked, key="rec_id", top=5)
        want = reference.match(asked, key="rec_id", top=5)
        assert got.attrs["missing_shards"] == []
        pandas.testing.assert_frame_equal(got[["query", "rank", "record", "score"]],
                                          want[["query", "rank", "record", "score"]],
                                          check_dtype=False)


def test_query_without_results_keeps_one_row(client, built):
    asked = pandas.DataFrame({"rec_id": ["none", "some"], "given_name": ["zzzz", "anna"],
                              "surname": ["qqqq", "smith"], "town": ["xxxx", "berlin"],
                              "year": ["0", "1950"]})
    with sharded.ShardedDatabase(client, built, timeout=TIMEOUT) as db:
        got = db.match(asked, key="rec_id", top=3)
    assert got[got["query"] == "none"]["rank"].tolist() == [0]
    ranks = got[got["query"] == "some"]["rank"].tolist()
    assert len(ranks) >= 3 and ranks == list(range(1, len(ranks) + 1))


def test_bad_input_is_the_callers_error(client, built, frame, tmp_path):
    with sharded.ShardedDatabase(client, built, timeout=TIMEOUT) as db:
        with pytest.raises(pelk.Error, match="no_such_column"):
            db.search({"no_such_column": "smith"})
        with pytest.raises(pelk.Error, match="nokey"):
            db.match(queries(frame, 3), key="nokey")
    whole = dask.dataframe.from_pandas(frame, npartitions=2)
    holed = frame.copy()
    holed.at[400, "surname"] = None  # refused by the second partition's worker
    cases = [
        (dict(key="id"), "'id'"),
        (dict(key="rec_id", columns=["surname", "street"]), "'street'"),
        (dict(key="rec_id", records_per_shard=0), "records_per_shard"),
        (dict(key="rec_id", shards_on_disk=True), "shards_on_disk"),
        (dict(key="rec_id", path=built.path), "already holds"),
        (dict(frame=dask.dataframe.from_pandas(holed, npartitions=2), key="rec_id"), "None"),
    ]
    for arguments, named in cases:
        arguments.setdefault("path", str(tmp_path / "bad"))
        arguments.setdefault("frame", whole)
        with pytest.raises(pelk.Error, match=named):
            sharded.build_shards(client=client, **arguments)
    assert not os.path.exists(tmp_path / "bad" / sharded.MANIFEST_NAME)


def test_half_built_or_damaged_set_is_refused(client, built, tmp_path):
    copy = tmp_path / "copy"
    shutil.copytree(built.path, copy)
    os.rename(copy / sharded.MANIFEST_NAME, tmp_path / "kept.json")
    with pytest.raises(sharded.ManifestError, match="missing"):
        sharded.ShardedDatabase(client, str(copy), timeout=TIMEOUT)

    os.rename(tmp_path / "kept.json", copy / sharded.MANIFEST_NAME)
    manifest = sharded.Manifest.load(str(copy))
    victim = copy / manifest.shards[4]["path"] / sharded._SHARD_FILE
    data = bytearray(victim.read_bytes())
    data[len(data) // 2] ^= 0x10
    victim.write_bytes(bytes(data))
    with pytest.raises(sharded.ShardChecksumError, match="shard 4") as refused:
        sharded.ShardedDatabase(client, manifest, timeout=TIMEOUT)
    assert refused.value.shard == 4

    written = json.loads((copy / sharded.MANIFEST_NAME).read_text())
    written["shards"][1]["records"] += 1
    (copy / sharded.MANIFEST_NAME).write_text(json.dumps(written))
    with pytest.raises(sharded.ManifestError, match="inconsistent"):
        sharded.Manifest.load(str(copy))


def kill_worker_of(db, shard, wait=True):
    """Kills the worker process holding `shard` (its nanny starts a new
    one); with `wait`, returns once the scheduler has seen it go."""
    address = db.workers()[shard]
    pid = db._actors[shard][1].pid().result(timeout=TIMEOUT)
    os.kill(pid, signal.SIGKILL)
    deadline = time.monotonic() + TIMEOUT
    while wait and address in db._client.scheduler_info()["workers"]:
        assert time.monotonic() < deadline, "the scheduler never noticed the dead worker"
        time.sleep(0.05)
    return address


def test_lost_worker_is_replaced_and_the_search_retried(client, built, frame):
    asked = queries(frame, 20)
    fields = {c: asked.at[0, c] for c in built.columns}
    want = ranked(one_database(frame, built).search(fields))
    with sharded.ShardedDatabase(client, built, timeout=TIMEOUT) as db:
        before = db.match(asked, key="rec_id")
        # Killed in the middle of the work (the call finds the worker gone)
        # and between two batches (the shard is known lost when one starts).
        for wait in (False, True):
            dead = kill_worker_of(db, 0, wait=wait)
            pandas.testing.assert_frame_equal(before, db.match(asked, key="rec_id"))
            assert dead not in db.workers()
            assert ranked(db.search(fields)) == want
    client.wait_for_workers(2, timeout=TIMEOUT)


def test_a_shard_that_cannot_come_back_fails_the_search_or_is_reported(client, built, frame,
                                                                       tmp_path):
    copy = tmp_path / "copy"
    shutil.copytree(built.path, copy)
    asked = queries(frame, 10)
    fields = {c: asked.at[0, c] for c in built.columns}
    with sharded.ShardedDatabase(client, str(copy), timeout=TIMEOUT) as db:
        lost = [i for i, w in enumerate(db.workers()) if w == db.workers()[2]]
        for i in lost:
            shutil.rmtree(copy / built.shards[i]["path"])
        kill_worker_of(db, 2)
        with pytest.raises(sharded.ShardUnavailable, match=f"shard {lost[0]} .*missing") as failed:
            db.search(fields)
        assert failed.value.shard == lost[0]

        partial = db.search(fields, partial=True)
        assert partial.missing_shards == lost
        kept = []
        for i, piece in enumerate(shard_rows(frame, built)):
            if i not in lost:
                alone = pelk.Database()
                alone.add_frame(piece, key="rec_id")
                alone.finish()
                offset = built.shards[i]["record_offset"]
                kept.append([dataclasses.replace(hit, record_id=hit.record_id + offset)
                             for hit in alone.search(fields)])
        assert ranked(partial) == ranked(pelk.merge(kept, 10))
        assert db.match(asked, key="rec_id", partial=True).attrs["missing_shards"] == lost

        # Back, but not as the manifest has it: refused.
        for i in lost:
            shutil.copytree(os.path.join(built.path, built.shards[i]["path"]),
                            copy / built.shards[i]["path"])
        (copy / built.shards[lost[0]]["path"] / sharded._SHARD_FILE).write_bytes(b"damaged")
        with pytest.raises(sharded.ShardChecksumError, match=f"shard {lost[0]} "):
            db.search(fields)
        if len(lost) > 1:
            assert db.search(fields, partial=True).missing_shards == lost[:1]
    client.wait_for_workers(2, timeout=TIMEOUT)


def test_local_disk_shards_stay_on_their_host(client, frame, tmp_path):
    manifest = sharded.build_shards(frame, key="rec_id", columns=["surname", "town"],
                                    path=str(tmp_path / "local"), local_disk=True,
                                    client=client)
    assert [s["host"] for s in manifest.shards] == ["127.0.0.1"]
    with sharded.ShardedDatabase(client, manifest, timeout=TIMEOUT) as db:
        assert db.workers()[0].startswith("tcp://127.0.0.1:")
        assert db.search({"surname": "smith", "town": "berlin"}, top=1)[0].score > 0


def test_readme_example_runs(tmp_path):
    readme = open(os.path.join(os.environ["SORV_SOURCE_DIR"], "README.md")).read()
    section = readme[readme.index("## A sharded database on several machines"):]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    (tmp_path / "out").mkdir()
    run_sorv("gen", "--records", 3000, "--queries", 100, "--quiet", "--out-records",
             "out/records.csv", "--out-queries", "out/queries.csv", cwd=tmp_path)
    out = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, check=True,
                         capture_output=True, text=True, timeout=TIMEOUT).stdout
    assert "Hit(record_id=" in out and "'recall_at_10': " in out
    assert sharded.Manifest.load(str(tmp_path / "out" / "people-shards")).record_count == 3000
