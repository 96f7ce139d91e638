"""Queries per second of pelk.Database.match against `sorv match` on the
same project, queries and threads (sorv match searches on one thread).

    PYTHONPATH=build/python /usr/bin/python3 python/bench/match_bench.py \
        build/tools/sorv [--records 100000] [--queries 2000] [--rounds 3] [--threads 1 8]

Each round runs sorv match and then pelk's match with every thread count, so
the runs interleave; the figures are the best round of each. pelk's time
covers the whole call: reading the frame, the searches and the result frame.
"""

import argparse
import json
import os
import subprocess
import tempfile
import time

import pandas as pd

import pelk


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sorv")
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--queries", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, nargs="+", default=[1])
    args = parser.parse_args()
    args.sorv = os.path.abspath(args.sorv)

    with tempfile.TemporaryDirectory() as folder:
        def sorv(*a):
            subprocess.run([args.sorv, *map(str, a)], check=True, cwd=folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        sorv("gen", "--records", args.records, "--queries", args.queries, "--quiet")
        sorv("build", "records.csv", "p.sorv", "--key", "rec_id", "--quiet")
        queries = pd.read_csv(os.path.join(folder, "queries.csv"), dtype=str,
                              keep_default_na=False)
        db = pelk.Database.open(os.path.join(folder, "p.sorv"))
        best = {}
        for _ in range(args.rounds):
            start = time.perf_counter()
            sorv("match", "p.sorv", "queries.csv", "m.csv", "--quiet")
            wall = time.perf_counter() - start
            with open(os.path.join(folder, "m.csv.stats.json")) as f:
                stats = json.load(f)
            best["sorv match (its own count)"] = max(
                best.get("sorv match (its own count)", 0), stats["queries"] / stats["seconds"])
            best["sorv match (process)"] = max(best.get("sorv match (process)", 0),
                                               len(queries) / wall)
            for threads in args.threads:
                start = time.perf_counter()
                db.match(queries, key="rec_id", threads=threads)
                seconds = time.perf_counter() - start
                name = f"pelk match, {threads} thread(s)"
                best[name] = max(best.get(name, 0), len(queries) / seconds)
    for name, qps in best.items():
        print(f"{name:32s} {qps:10.1f} queries/s")


if __name__ == "__main__":
    main()
