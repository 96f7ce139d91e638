"""Build rate and queries per second of a sharded set on a local Dask
cluster with 1, 2 and 4 worker processes, and the cost of one query batch
that holds no work (the scheduler's and the network's share of a batch).

  sorv gen --records 1000000 --queries 10000 --seed 7
  PYTHONPATH=build/python /usr/bin/python3 python/bench/distributed_bench.py \\
      records.csv queries.csv --folder /tmp/shards --workers 1 2 4 --threads 2

Every worker gets --threads threads and searches with as many; the
records are read from the CSV file by the workers, one partition (and one
shard) per worker. The row of 0 workers is one database built and searched
in this process with as many threads, for comparison.
"""

import argparse
import os
import shutil
import statistics
import time

import dask.dataframe
import pandas
from distributed import Client, LocalCluster

import pelk
from pelk import distributed as sharded


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("records")
    parser.add_argument("queries")
    parser.add_argument("--folder", required=True, help="where the sets are built (removed)")
    parser.add_argument("--key", default="rec_id")
    parser.add_argument("--workers", type=int, nargs="+", default=[0, 1, 2, 4])
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--empty-batches", type=int, default=50)
    args = parser.parse_args()

    queries = pandas.read_csv(args.queries, dtype=str, keep_default_na=False)
    size = os.path.getsize(args.records)
    print(f"{'workers':>7} {'records':>9} {'build s':>8} {'records/s':>10} {'load s':>7} "
          f"{'queries':>7} {'match s':>8} {'queries/s':>10} {'empty batch ms':>15}")
    for workers in args.workers:
        folder = os.path.join(args.folder, f"w{workers}")
        shutil.rmtree(folder, ignore_errors=True)
        if workers == 0:
            in_process(args, queries, folder)
            continue
        with LocalCluster(n_workers=workers, threads_per_worker=args.threads,
                          processes=True, host="127.0.0.1", dashboard_address=None) as cluster, \
                Client(cluster) as client:
            frame = dask.dataframe.read_csv(args.records, dtype=str, keep_default_na=False,
                                            blocksize=size // workers + 1)
            started = time.perf_counter()
            manifest = sharded.build_shards(frame, key=args.key, path=folder, client=client)
            built = time.perf_counter() - started

            started = time.perf_counter()
            db = sharded.ShardedDatabase(client, manifest)
            loaded = time.perf_counter() - started

            started = time.perf_counter()
            db.match(queries, key=args.key, threads=args.threads)
            matched = time.perf_counter() - started

            empty = queries.iloc[:0]
            times = []
            for _ in range(args.empty_batches):
                started = time.perf_counter()
                db.match(empty, key=args.key, threads=args.threads)
                times.append(time.perf_counter() - started)
            db.close()
        records = manifest.record_count
        print(f"{workers:>7} {records:>9} {built:>8.1f} {records / built:>10.0f} {loaded:>7.1f} "
              f"{len(queries):>7} {matched:>8.2f} {len(queries) / matched:>10.0f} "
              f"{1000 * statistics.median(times):>15.2f}", flush=True)
        shutil.rmtree(folder, ignore_errors=True)


def in_process(args, queries, folder):
    started = time.perf_counter()
    records = pandas.read_csv(args.records, dtype=str, keep_default_na=False)
    os.makedirs(folder)
    path = os.path.join(folder, "one.pelk")
    with pelk.Database.create(path) as db:
        db.add_frame(records, key=args.key)
        db.finish()
    built = time.perf_counter() - started

    started = time.perf_counter()
    db = pelk.Database.open(path)
    loaded = time.perf_counter() - started

    started = time.perf_counter()
    db.match(queries, key=args.key, threads=args.threads)
    matched = time.perf_counter() - started
    db.close()
    print(f"{0:>7} {len(records):>9} {built:>8.1f} {len(records) / built:>10.0f} {loaded:>7.1f} "
          f"{len(queries):>7} {matched:>8.2f} {len(queries) / matched:>10.0f} {'-':>15}",
          flush=True)
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
