"""Bad input raises a pelk.Error naming the value and leaves the database
as it was."""

import math

import pandas as pd
import pytest

import pelk


@pytest.fixture
def db():
    db = pelk.Database()
    db.add_frame(pd.DataFrame({"id": ["a"], "name": ["anna"], "town": ["berlin"]}), key="id")
    return db


def frame(**cells):
    return pd.DataFrame({"id": ["b", "c"], "name": ["hans", "otto"], "town": ["x", "y"], **cells})


@pytest.mark.parametrize("call, error, text", [
    (lambda db: db.add_frame(frame(name=["hans", None]), key="id"), pelk.InvalidType, "None"),
    (lambda db: db.add_frame(frame(name=["hans", math.nan]), key="id"), pelk.InvalidType, "nan"),
    (lambda db: db.add_frame(frame(town=["x", 12]), key="id"), pelk.InvalidType, "12"),
    (lambda db: db.add_frame(frame(name=["hans", "\ud83d"]), key="id"), pelk.InvalidArgument, "surrogate"),
    (lambda db: db.add_frame(frame(), key="nokey"), pelk.InvalidArgument, "nokey"),
    (lambda db: db.add_frame(frame(), key="id", columns=["nope"]), pelk.InvalidArgument, "nope"),
    (lambda db: db.add_frame(frame(), key="id", columns="name"), pelk.InvalidType, "name"),
    (lambda db: db.add_frame(frame(id=["b", None]), key="id"), pelk.InvalidType, "None"),
    (lambda db: db.add_frame([1, 2], key="id"), pelk.InvalidType, "list"),
    (lambda db: db.search({"nope": "x"}), pelk.InvalidArgument, "nope"),
    (lambda db: db.search({"name": None}), pelk.InvalidType, "None"),
    (lambda db: db.search(42), pelk.InvalidType, "42"),
    (lambda db: db.search("anna", top=0), pelk.InvalidArgument, "top"),
    (lambda db: db.search("anna", threshold=1.5), pelk.InvalidArgument, "threshold"),
    (lambda db: db.search("anna", threshold=math.nan), pelk.InvalidArgument, "threshold"),
    (lambda db: db.search("anna", string_threshold=101), pelk.InvalidArgument, "string_threshold"),
    (lambda db: db.search("anna", top=-1), pelk.InvalidArgument, "top=-1"),
    (lambda db: db.search("anna", search_type=7), pelk.InvalidArgument, "search_type"),
    (lambda db: db.search("anna", colour="red"), pelk.InvalidType, "colour"),
    (lambda db: db.search("anna", column_groups=[["name"]]), pelk.InvalidArgument, "two"),
    (lambda db: db.search("anna", column_groups=[["name", "zip"]]), pelk.InvalidArgument, "zip"),
    (lambda db: db.search("anna", column_groups="name"), pelk.InvalidType, "column_groups"),
    (lambda db: db.search("anna", short_words=1), pelk.InvalidArgument, "short_words"),
    (lambda db: db.match(frame(), key="nokey"), pelk.InvalidArgument, "nokey"),
    (lambda db: db.match(frame(name=["a", None]), key="id"), pelk.InvalidType, "None"),
    (lambda db: db.match(pd.DataFrame({"id": [1], "zip": ["x"]}), key="id"), pelk.InvalidArgument, "zip"),
    (lambda db: db.match(frame(), key="id", threads=0), pelk.InvalidArgument, "threads"),
    (lambda db: db.add(1, {"name": "x"}), pelk.InvalidArgument, "collide"),
    (lambda db: db.save(), pelk.InvalidArgument, "path"),
    (lambda db: pelk.evaluate(pd.DataFrame({"query": ["g1"], "rank": [1]})), pelk.InvalidArgument, "record"),
    (lambda db: pelk.evaluate(pd.DataFrame({"query": ["g1"], "rank": [1], "record": ["g1"]}),
                              rule="exact"), pelk.InvalidArgument, "exact"),
])
def test_bad_input_is_refused(db, call, error, text):
    with pytest.raises(error, match=text) as raised:
        call(db)
    assert isinstance(raised.value, pelk.Error) and raised.value.id == 1
    assert len(db) == 1 and [h.row["id"] for h in db.search("anna berlin")] == ["a"]


def test_a_refused_first_record_names_no_columns():
    db = pelk.Database()
    with pytest.raises(pelk.InvalidType):
        db.add_frame(pd.DataFrame({"id": ["a"], "x": [None]}), key="id")
    with pytest.raises(pelk.InvalidType):
        db.add(1, {"z": None})
    db.add_frame(pd.DataFrame({"id": ["a"], "y": ["anna"]}), key="id")
    assert db.columns == ["y"] and len(db) == 1


def test_add_refuses_bad_records():
    db = pelk.Database()
    for record_id, fields, error in [("7", {"a": "x"}, pelk.InvalidType), (-1, {"a": "x"}, pelk.InvalidArgument),
                                     (True, {"a": "x"}, pelk.InvalidType), (1, "text", pelk.InvalidType),
                                     (1, {}, pelk.InvalidArgument), (1, {"a": 5}, pelk.InvalidType)]:
        with pytest.raises(error):
            db.add(record_id, fields)
    db.add(1, {"a": "x"})
    with pytest.raises(pelk.InvalidArgument, match="'b'"):
        db.add(2, {"b": "y"})
    assert len(db) == 1


def test_file_errors(tmp_path):
    with pytest.raises(pelk.FileError) as missing:
        pelk.Database.open(tmp_path / "none.sorv")
    assert missing.value.id == 3 and "none.sorv" in missing.value.message
    path = tmp_path / "db.sorv"
    with pelk.Database.create(path) as db:
        db.add(1, {"a": "x"})
    # The row file is named by its checksum, which the database file names.
    rows = next(tmp_path.glob("db.sorv.*.rows"))
    rows.write_bytes(b"SORVROWS\x07")
    with pytest.raises(pelk.FileError, match="damaged"):
        pelk.Database.open(path)
    rows.unlink()
    with pytest.raises(pelk.FileError, match="rows"):
        pelk.Database.open(path)
    path.write_bytes(b"not a database")
    with pytest.raises(pelk.Error):
        pelk.Database.open(path)
