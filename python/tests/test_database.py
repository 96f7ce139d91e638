"""Building, saving, opening and searching a database."""

import threading

import pandas as pd
import pytest

import pelk
from conftest import run_sorv

PEOPLE = pd.DataFrame({
    "id": ["p1", "p2", "p3", "p4"],
    "given": ["Anna", "Hans", "Anna Lena", "Peter"],
    "surname": ["Meier", "Mueller", "Maier", "Schmidt"],
    "town": ["Berlin", "Hamburg", "Bremen", "Berlin"],
    "born": ["1970", "1980", None, "1990"],  # not searched, kept as text
})


def people_db(**options):
    db = pelk.Database(**options)
    db.add_frame(PEOPLE, key="id", columns=["given", "surname", "town"])
    return db


def test_hits_show_rows_and_matched_words():
    db = people_db()
    assert (len(db), db.columns, db.key) == (4, ["given", "surname", "town"], "id")
    hits = db.search({"surname": "Mueler", "town": "hamburg"})
    assert hits[0].record_id == 2
    assert hits[0].row == {"id": "p2", "given": "Hans", "surname": "Mueller", "town": "Hamburg",
                           "born": "1980"}
    assert sorted(hits[0].words) == [("hamburg", "hamburg"), ("mueler", "mueller")]
    assert 0 < hits[0].score <= 1
    # Free text matches any field; a row's missing kept cell is empty text.
    # A row in the records' own form: the key and "born" are not searched.
    assert db.search(PEOPLE.iloc[3].to_dict())[0].record_id == 4
    anna = db.search("anna bremen")
    assert anna[0].row["id"] == "p3" and anna[0].row["born"] == ""
    assert db.search("zzzzqqq") == []


def test_options_change_the_search():
    db = people_db()
    assert len(db.search("berlin", top=1)) == 1
    assert len(db.search("berlin")) == 2
    assert db.search({"surname": "berlin"}) == []
    assert [h.record_id for h in db.search({"surname": "berlin"},
                                           field_matching=pelk.FieldMatching.ANY_FIELD)] in ([1, 4], [4, 1])
    assert db.search({"surname": "maierx"}, search_type=pelk.SearchType.EXACT) == []
    assert db.search({"surname": "maierx"}, search_type=1) != []


def test_column_groups_find_swapped_names():
    db = pelk.Database()
    db.add_frame(pd.DataFrame({"k": ["a"], "given_name": ["anna"], "surname": ["kowalski"],
                               "town": ["lodz"]}), key="k")
    swapped = {"given_name": "kowalski", "surname": "anna"}
    assert db.search(swapped)[0].row["k"] == "a"  # grouped by default, as in sorv
    assert db.search(swapped, column_groups=[]) == []
    assert db.search(swapped, column_groups=[["given_name", "surname"]])
    assert db.search({"given_name": "lodz"}, column_groups=[["given_name", "town"]])


def test_defaults_come_from_the_host_api():
    o = pelk.QueryOptions()
    assert (o.top, o.threshold, o.search_type) == (10, 0.25, pelk.SearchType.APPROXIMATE_VERIFIED)
    for name in dir(o):  # every default of an enumeration is one of its members
        value = getattr(o, name)
        if hasattr(type(value), "__members__"):
            assert value in type(value).__members__.values(), name
            assert getattr(pelk.query_options(**{name: int(value)}), name) == value
    changed = pelk.query_options(top=3, threshold=None, splitting=1)
    assert (changed.top, changed.threshold, changed.splitting) == (3, 0.25, pelk.Splitting.WHOLE_QUERY)


def test_text_beyond_the_basic_plane_and_case():
    db = pelk.Database()
    db.add_frame(pd.DataFrame({"k": ["a", "b"], "name": ["Zoë 𝔘𝔫𝔦 😀", "plain"]}), key="k")
    hit = db.search("𝔘𝔫𝔦 zoë")[0]
    assert hit.row["name"] == "Zoë 𝔘𝔫𝔦 😀"
    assert sorted(hit.words) == [("zoë", "zoë"), ("𝔘𝔫𝔦", "𝔘𝔫𝔦")]
    kept = pelk.Database(keep_case=True)
    kept.add(1, {"name": "Smith"})
    assert kept.search("smith", search_type=0) == [] and kept.search("Smith", search_type=0)


def test_add_with_record_ids():
    db = pelk.Database()
    db.add(10**12, {"name": "anna meier", "town": "berlin"})
    db.add(7, {"town": "hamburg"})
    hits = db.search({"name": "meier"})
    assert [(h.record_id, h.row) for h in hits] == [(10**12, None)]
    assert hits[0].words == [("meier", None)]
    assert db.key is None and db.columns == ["name", "town"]
    matches = db.match(pd.DataFrame({"q": [1, 2], "town": ["hamburg", "x"]}), key="q")
    assert str(matches["record"].dtype) == "UInt64"  # record IDs; none for rank 0
    assert matches["record"].tolist() == [7, pd.NA] and matches["rank"].tolist() == [1, 0]
    with pytest.raises(pelk.InvalidArgument, match="collide"):
        db.add_frame(PEOPLE, key="id")
    with pytest.raises(pelk.InvalidArgument, match="collide"):
        people_db().add(5, {"given": "x"})


@pytest.mark.parametrize("disk", [False, True])
def test_saved_database_opens_with_rows_and_in_sorv(tmp_path, disk):
    path = tmp_path / "people.sorv"
    with pelk.Database.create(path, disk=disk) as db:
        db.add_frame(PEOPLE.iloc[:2], key="id", columns=["given", "surname", "town"])
        db.add_frame(PEOPLE.iloc[2:], key="id")  # later frames: the database's columns
    with pelk.Database.open(path) as db:
        assert (len(db), db.columns, db.key) == (4, ["given", "surname", "town"], "id")
        assert db.search({"surname": "schmit"})[0].row["id"] == "p4"
        db.add_frame(pd.DataFrame({"id": ["p5"], "surname": ["Schmitt"]}), key="id")
    # The tool reads what the package wrote, including the added row.
    out = run_sorv("search", path, "surname=schmitt", "--json")
    assert '"p5"' in out and '"p4"' in out
    assert len(pelk.Database.open(path)) == 5


def test_opens_a_project_built_by_sorv(sample, tmp_path):
    project = tmp_path / "sample.sorv"
    run_sorv("build", sample["records_csv"], project, "--key", "rec_id", "--quiet")
    db = pelk.Database.open(project)
    assert db.key == "rec_id" and len(db) == len(sample["records"])
    row = sample["records"].iloc[41]
    hit = db.search({"surname": row.surname, "given_name": row.given_name,
                     "suburb": row.suburb})[0]
    assert hit.row == row.to_dict()


def test_exit_saves_only_after_success(tmp_path):
    path = tmp_path / "db.sorv"
    with pytest.raises(RuntimeError):
        with pelk.Database.create(path) as db:
            db.add(1, {"name": "anna"})
            raise RuntimeError("stop")
    assert not path.exists()
    with pelk.Database.create(path) as db:
        db.add(1, {"name": "anna"})
    assert db.closed and len(pelk.Database.open(path)) == 1
    with pytest.raises(pelk.InvalidArgument, match="closed"):
        db.search("anna")


def test_searches_from_threads_while_building_waits():
    db = people_db()
    expected = db.search("anna berlin")
    results, errors = [], []

    def search():
        try:
            for _ in range(200):
                results.append(db.search("anna berlin"))
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=search) for _ in range(4)]
    for t in threads:
        t.start()
    for i in range(20):
        db.add_frame(pd.DataFrame({"id": [f"x{i}"], "given": ["zed"], "surname": ["q"],
                                   "town": ["nowhere"]}), key="id")
    for t in threads:
        t.join()
    assert not errors and len(results) == 800
    assert all(r == expected for r in results)
    assert len(db) == 24
