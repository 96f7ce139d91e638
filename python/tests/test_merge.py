"""pelk.merge: several ranked hit lists merged like a database's modules."""

import pandas as pd
import pytest

import pelk


def hits(*pairs):
    return [pelk.Hit(record_id, score, [], None) for record_id, score in pairs]


@pytest.mark.parametrize("lists, top, expected", [
    ([[(1, 0.9), (2, 0.5)], [(3, 0.7)]], 10, [1, 3, 2]),
    ([[(1, 0.9), (2, 0.5)], [(3, 0.7)]], 2, [1, 3]),
    ([[(1, 0.5)], [(2, 0.5)], [(3, 0.5)]], 1, [1, 2, 3]),  # ties with the best stay
    ([[(1, 0.8), (2, 0.6)], [(3, 0.6)]], 2, [1, 2]),      # ties with the last do not
    ([[(2, 0.3), (1, 0.9)], []], 10, [1, 2]),              # each list is ranked first
    ([[], []], 5, []),
    ([[(1, 0.9)]], 0, []),
])
def test_merge_order(lists, top, expected):
    merged = pelk.merge([hits(*l) for l in lists], top)
    assert [h.record_id for h in merged] == expected


def test_shards_merge_like_the_modules_of_one_database(sample):
    # One database whose two modules hold the halves, and the halves as
    # databases of their own: merged, the halves give the same hits.
    records = sample["records"]
    halves = [records.iloc[:1000], records.iloc[1000:]]
    whole = pelk.Database()
    shards = [pelk.Database(), pelk.Database()]
    for half, shard in zip(halves, shards):
        whole.add_frame(half, key="rec_id")
        whole.finish()
        shard.add_frame(half, key="rec_id")
    for query in sample["queries"].head(40).itertuples():
        text = f"{query.given_name} {query.surname} {query.suburb}"
        expected = [(h.row["rec_id"], h.score) for h in whole.search(text)]
        merged = pelk.merge([shard.search(text) for shard in shards], 10)
        assert all(isinstance(h, pelk.Hit) for h in merged)
        assert [(h.row["rec_id"], h.score) for h in merged] == expected


@pytest.mark.parametrize("bad", [
    [[("x", 0.5)]],
    [[(1, 1.5)]],
    [[(-1, 0.5)]],
])
def test_merge_refuses_bad_hits(bad):
    with pytest.raises(pelk.InvalidArgument):
        pelk.merge([[pelk.Hit(i, s, [], None) for i, s in l] for l in bad], 3)
