"""A sharded database searched on Dask's distributed scheduler.

A sharded set is a folder of ordinary databases, the shards, each holding a
part of the records, and a manifest (``manifest.json``) that names every
shard with its record count and checksum and keeps the build parameters.
The manifest is written last, through a temporary file renamed over it, so
a folder whose build stopped half-way has no manifest and is never opened
as a whole set.

``build_shards`` builds every partition of a Dask DataFrame into shards on
the workers. ``ShardedDatabase`` loads each shard once into an actor on a
worker and keeps it there; every query batch goes to every shard and the
shards' ranked lists are merged with the library's own merge (the one a
multi-module database uses for its modules), so a sharded set answers like
one database whose modules hold the same records in the same split.

A shard lives either on storage every worker reaches (the default) or on
the local disk of the worker that built it (``local_disk=True``); then the
manifest names that worker's host and the shard is only ever loaded there.

Faults: a shard whose worker is lost during a search is loaded again on a
live worker (a replaced one or another) and its part of the search is
retried; when that fails too, the search raises ``ShardUnavailable``
naming the shard, unless the caller asked for partial results, which then
say which shards they lack. A shard whose files disagree with the
manifest's checksum is refused (``ShardChecksumError``).
"""

import dataclasses
import hashlib
import inspect
import json
import os
import shutil
import socket
import threading

import numpy
import pandas

import pelk

MANIFEST_NAME = "manifest.json"
_FORMAT = "pelk-sharded-database"
_VERSION = 1
_SHARD_FILE = "shard.pelk"

# The library's error numbers these errors carry.
_ERR_INVALID_ARGUMENT = 1
_ERR_FILE_READ = 2004
_ERR_NAME_EXISTS = 500
_ERR_WRONG_VERSION = 503
_ERR_INCONSISTENT = 507
_ERR_TASK_FAILED = 17
_ERR_BAD_CALL = 508


class ShardError(pelk.Error):
    """An error of the sharded set; `shard` is the shard's index or None."""

    def __init__(self, id, message, shard=None):
        super().__init__(id, message)
        self.shard = shard

    def __reduce__(self):
        return (type(self), (self.id, self.message, self.shard))


class ManifestError(ShardError):
    """The manifest is missing, unreadable or inconsistent."""


class ShardChecksumError(ShardError):
    """A shard's files disagree with the checksum in the manifest."""


class ShardUnavailable(ShardError):
    """A shard could not answer: its worker was lost and reloading or
    retrying it failed too."""


# --- manifest ---------------------------------------------------------------


def shard_checksum(folder):
    """SHA-256 over every file of a shard folder: names in sorted order,
    each name and length before its bytes, so a renamed, added, removed,
    cut or changed file changes the sum."""
    digest = hashlib.sha256()
    for name in sorted(os.listdir(folder)):
        file = os.path.join(folder, name)
        if not os.path.isfile(file):
            continue
        encoded = name.encode("utf-8")
        digest.update(len(encoded).to_bytes(8, "little"))
        digest.update(encoded)
        digest.update(os.path.getsize(file).to_bytes(8, "little"))
        with open(file, "rb") as stream:
            for block in iter(lambda: stream.read(1 << 20), b""):
                digest.update(block)
    return digest.hexdigest()


class Manifest:
    """The description of a whole sharded set.

    `path` is the set's folder; every shard's `path` is relative to it.
    `shards` is a list of dicts with `index`, `path`, `records`,
    `record_offset` (the records of the shards before it), `sha256` and
    `host` (the host whose local disk holds the shard, or None when every
    worker reaches it). `key`, `columns` and `options` are the build
    parameters.
    """

    def __init__(self, path, shards, key, columns, options, records_per_shard):
        self.path = os.path.abspath(path)
        self.shards = shards
        self.key = key
        self.columns = columns
        self.options = options
        self.records_per_shard = records_per_shard

    @property
    def record_count(self):
        return sum(shard["records"] for shard in self.shards)

    def shard_folder(self, index):
        return os.path.join(self.path, self.shards[index]["path"])

    def to_dict(self):
        return {
            "format": _FORMAT,
            "version": _VERSION,
            "key": self.key,
            "columns": self.columns,
            "options": self.options,
            "records_per_shard": self.records_per_shard,
            "record_count": self.record_count,
            "shards": self.shards,
        }

    def write(self):
        """Writes manifest.json through a temporary file that replaces it
        only when complete."""
        target = os.path.join(self.path, MANIFEST_NAME)
        temporary = target + ".tmp"
        with open(temporary, "w", encoding="utf-8") as stream:
            json.dump(self.to_dict(), stream, indent=1)
            stream.flush()
            os.fsync(stream.fileno())
        os.replace(temporary, target)

    @classmethod
    def load(cls, path):
        """Reads the manifest of the set at `path` (its folder or the
        manifest file itself)."""
        file = path if os.path.isfile(path) else os.path.join(path, MANIFEST_NAME)
        try:
            with open(file, encoding="utf-8") as stream:
                data = json.load(stream)
        except FileNotFoundError:
            raise ManifestError(_ERR_FILE_READ, f"no sharded database at {path!r}: {file!r} is "
                                "missing (a build that did not finish writes none)") from None
        except (OSError, ValueError) as error:
            raise ManifestError(_ERR_FILE_READ,
                                f"cannot read the manifest {file!r}: {error}") from None
        if not isinstance(data, dict) or data.get("format") != _FORMAT:
            raise ManifestError(_ERR_INCONSISTENT,
                                f"{file!r} is not the manifest of a sharded database")
        if data.get("version") != _VERSION:
            raise ManifestError(_ERR_WRONG_VERSION,
                                f"{file!r} has manifest version {data.get('version')!r}; "
                                f"this package reads version {_VERSION}")
        try:
            shards = data["shards"]
            manifest = cls(os.path.dirname(os.path.abspath(file)), shards, data["key"],
                           data["columns"], data["options"], data["records_per_shard"])
            before = [0]
            for shard in shards:
                before.append(before[-1] + shard["records"])
            consistent = all(shard["index"] == i and isinstance(shard["path"], str)
                             and isinstance(shard["records"], int) and shard["records"] > 0
                             and shard["record_offset"] == before[i]
                             and isinstance(shard["sha256"], str) and "host" in shard
                             for i, shard in enumerate(shards))
        except (KeyError, TypeError):
            consistent = False
        if not consistent or manifest.record_count != data.get("record_count"):
            raise ManifestError(_ERR_INCONSISTENT, f"the manifest {file!r} is inconsistent")
        return manifest


# --- building ---------------------------------------------------------------


def _build_partition(frame, partition, record_offset, folder, key, columns, records_per_shard,
                     options, local_disk):
    """Builds one partition, preceded by `record_offset` records in the
    whole set, into its shards (runs on a worker); returns their manifest
    entries without the global index."""
    size = len(frame)
    step = records_per_shard or max(size, 1)
    entries = []
    for chunk, start in enumerate(range(0, size, step)):
        name = f"shard-{partition:05d}-{chunk:04d}"
        shard_folder = os.path.join(folder, name)
        # A folder left by a build that never finished is ours to replace.
        shutil.rmtree(shard_folder, ignore_errors=True)
        os.makedirs(shard_folder)
        part = frame.iloc[start:start + step]
        with pelk.Database.create(os.path.join(shard_folder, _SHARD_FILE), **options) as db:
            db.add_frame(part, key=key, columns=columns)
            db.finish()
            db.save()
        entries.append({
            "path": name,
            "record_offset": record_offset + start,
            "records": len(part),
            "sha256": shard_checksum(shard_folder),
            "host": _worker_host() if local_disk else None,
            "partition": partition,
        })
    return entries


def _worker_host():
    """The host of the worker running this task, as the scheduler names it."""
    from distributed import get_worker
    from distributed.comm import get_address_host

    return get_address_host(get_worker().address)


def build_shards(frame, key, columns=None, path=None, records_per_shard=None, *, client=None,
                 local_disk=False, **options):
    """Builds the records of the Dask DataFrame `frame` into a sharded set
    in the folder `path` and returns its Manifest.

    Every partition is built on a worker into one shard, or into shards of
    at most `records_per_shard` rows each, in the order of its rows; shards
    are numbered by partition, then by position in it. `key` is the column
    of record keys, `columns` the columns to search (all others by
    default), `options` go to ``pelk.Database.create`` for every shard
    (``disk``, ``keep_case``, module sizes). Records are numbered across the
    set in this order, from 1, as one database built from the partitions
    in turn numbers them. With
    `local_disk` every worker writes its shards under `path` on its own
    disk, and the manifest names the host of each. The manifest is written
    last, on the machine of the caller.
    """
    import dask.dataframe
    from distributed import futures_of

    if path is None:
        raise pelk.InvalidArgument(_ERR_INVALID_ARGUMENT,
                                   "build_shards needs the folder of the set (path=...)")
    if isinstance(frame, pandas.DataFrame):
        frame = dask.dataframe.from_pandas(frame, npartitions=1, sort=False)
    if not isinstance(frame, dask.dataframe.DataFrame):
        raise pelk.InvalidType(_ERR_INVALID_ARGUMENT, "build_shards needs a Dask DataFrame, "
                               f"not {type(frame).__name__}")
    names = list(frame.columns)
    if key not in names:
        raise pelk.InvalidArgument(_ERR_INVALID_ARGUMENT,
                                   f"the key column {key!r} is not among the columns {names}")
    columns = [c for c in names if c != key] if columns is None else list(columns)
    for column in columns:
        if column not in names or column == key:
            raise pelk.InvalidArgument(_ERR_INVALID_ARGUMENT,
                                       f"the column {column!r} is not a record column of {names}")
    if records_per_shard is not None and (not isinstance(records_per_shard, int)
                                          or isinstance(records_per_shard, bool)
                                          or records_per_shard < 1):
        raise pelk.InvalidArgument(_ERR_INVALID_ARGUMENT, "records_per_shard must be a positive "
                                   f"integer, not {records_per_shard!r}")
    try:
        inspect.signature(pelk.Database.create).bind(path, **options)
    except TypeError as error:
        raise pelk.InvalidType(_ERR_INVALID_ARGUMENT,
                               f"build_shards: {error} (options of pelk.Database.create)") from None
    folder = os.path.abspath(path)
    if os.path.exists(os.path.join(folder, MANIFEST_NAME)):
        raise ShardError(_ERR_NAME_EXISTS,
                         f"{folder!r} already holds a sharded database; remove it first")
    os.makedirs(folder, exist_ok=True)

    client = client or _default_client()
    # Records are numbered across the whole set, so every partition's place
    # is known before any is built; the partitions are read once and kept
    # on the workers meanwhile.
    frame = client.persist(frame)
    held = {future.key: future for future in futures_of(frame)}
    parts = [held[key] for key in frame.__dask_keys__()]
    sizes = client.gather(client.map(len, parts))
    before = numpy.cumsum([0] + sizes).tolist()
    builds = [client.submit(_build_partition, part, i, before[i], folder, key, columns,
                            records_per_shard, options, local_disk, pure=False)
              for i, part in enumerate(parts)]
    shards = []
    for entries in client.gather(builds):
        for entry in entries:
            entry["index"] = len(shards)
            shards.append(entry)
    if not shards:
        raise pelk.InvalidArgument(_ERR_INVALID_ARGUMENT, "build_shards was given no records")
    manifest = Manifest(folder, shards, key, columns, options, records_per_shard)
    manifest.write()
    return manifest


def _default_client():
    from distributed import get_client

    try:
        return get_client()
    except ValueError:
        raise pelk.InvalidArgument(_ERR_INVALID_ARGUMENT, "no Dask client: pass client=... or "
                                   "create a distributed.Client first") from None


# --- the shard actor -----------------------------------------------------------


class ShardActor:
    """One shard loaded on a worker, kept there between searches.

    Refuses a shard whose checksum disagrees with the manifest before
    opening it. Dask runs an actor's calls one at a time; each call may use
    many threads inside the library.
    """

    def __init__(self, index, folder, sha256, records, record_offset):
        actual = shard_checksum(folder) if os.path.isdir(folder) else None
        if actual is None:
            raise ShardError(_ERR_FILE_READ, f"shard {index} is missing: no folder {folder!r} "
                             f"on {socket.gethostname()}", index)
        if actual != sha256:
            raise ShardChecksumError(_ERR_INCONSISTENT,
                                     f"shard {index} at {folder!r} is refused: its checksum "
                                     f"{actual} disagrees with the manifest's {sha256}", index)
        self.index = index
        # A shard numbers its records from 1; the set numbers them across
        # all shards, as one database numbers them across its modules: the
        # set's ID of the shard's record r is record_offset + r.
        self.record_offset = record_offset
        self.db = pelk.Database.open(os.path.join(folder, _SHARD_FILE))
        if len(self.db) != records:
            raise ShardError(_ERR_INCONSISTENT, f"shard {index} at {folder!r} holds "
                             f"{len(self.db)} records, the manifest {records}", index)

    def record_count(self):
        return len(self.db)

    def pid(self):
        return os.getpid()

    def search(self, queries, top, threshold, options):
        """The hits of every query of the batch, with the set's record IDs."""
        answers = []
        for query in queries:
            hits = self.db.search(query, top=top, threshold=threshold, **options)
            answers.append([dataclasses.replace(hit, record_id=hit.record_id + self.record_offset)
                            for hit in hits])
        return answers

    def match(self, queries, key, top, threads, options):
        return self.db.match(queries, key=key, top=top, threads=threads, **options)


# --- searching ---------------------------------------------------------------


class SearchResult(list):
    """The merged hits of one search; `missing_shards` lists the shards
    that did not answer (only ever non-empty when partial results were
    asked for)."""

    def __init__(self, hits, missing_shards):
        super().__init__(hits)
        self.missing_shards = missing_shards


class ShardedDatabase:
    """A sharded set loaded on the workers of a Dask cluster.

    Every shard lives in one actor; shards on shared storage are spread
    over the workers, a shard on a local disk stays on its host. Searches
    are sent to every shard at once and merged in shard order, exactly as
    a database merges its modules. Calls from several threads are served
    one after the other.

    `manifest`: a Manifest or the path of a set. `retries`: how often a
    shard lost during a batch is loaded again and asked again before the
    batch fails (or, with partial=True, goes without it). `timeout`:
    seconds a shard may take to load or to answer a batch (None: no
    limit); a shard that takes longer counts as not answering.
    """

    def __init__(self, client, manifest, *, retries=1, timeout=None):
        self._client = client
        self._manifest = manifest if isinstance(manifest, Manifest) else Manifest.load(manifest)
        self._retries = retries
        self._timeout = timeout
        self._lock = threading.Lock()
        count = len(self._manifest.shards)
        self._actors = [None] * count  # (future, actor) per shard
        self._home = [None] * count    # worker address per shard
        started = [self._start(i) for i in range(count)]
        try:
            for i, future in enumerate(started):
                self._settle(i, future)
        except BaseException:
            for future in started:
                future.release()
            raise

    @property
    def manifest(self):
        return self._manifest

    @property
    def columns(self):
        return list(self._manifest.columns)

    def __len__(self):
        return self._manifest.record_count

    @property
    def record_count(self):
        return self._manifest.record_count

    @property
    def shard_count(self):
        return len(self._actors)

    def workers(self):
        """The worker address holding each shard."""
        return list(self._home)

    def close(self):
        """Drops every actor, so the workers free the shards."""
        with self._lock:
            for i, held in enumerate(self._actors):
                if held is not None:
                    held[0].release()
                self._actors[i] = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def search(self, fields_or_text, top=None, threshold=None, *, partial=False,
               **query_options):
        """The best `top` hits for one query over every shard, a list of
        pelk.Hit with `missing_shards` (see the class SearchResult). The
        options and their defaults are those of ``pelk.Database.search``."""
        answers, missing = self._ask_every_shard(
            "search", partial, [fields_or_text], top, threshold, query_options)
        lists = [answer[0] for answer in answers if answer is not None]
        return SearchResult(pelk.merge(lists, _most_hits(top)), missing)

    def match(self, queries, key, top=None, threads=None, *, partial=False, **query_options):
        """Searches every row of the DataFrame `queries` (one batch sent to
        every shard) and returns one row per result with the columns
        `query`, `rank`, `record` and `score`, like ``pelk.Database.match``.
        The frame's ``attrs["missing_shards"]`` lists the shards that did
        not answer."""
        if not isinstance(queries, pandas.DataFrame) or key not in queries.columns:
            raise pelk.InvalidArgument(_ERR_INVALID_ARGUMENT,
                                       f"match needs a DataFrame with the key column {key!r}")
        # The shards see each query by its position, so that equal keys stay
        # apart and the merge needs no lookup.
        numbered = queries.assign(**{key: range(len(queries))})
        answers, missing = self._ask_every_shard(
            "match", partial, numbered, key, top, threads, query_options)
        merged = merge_matches([a for a in answers if a is not None], len(queries),
                               _most_hits(top))
        merged["query"] = queries[key].to_numpy()[merged["query"].to_numpy(dtype=numpy.int64)]
        merged.attrs["missing_shards"] = missing
        return merged

    # --- the fault handling of one batch

    def _ask_every_shard(self, method, partial, *args):
        """Calls `method` of every shard with `args`; returns the answers in
        shard order (None for a shard that did not answer) and the list of
        shards that did not. A shard lost since the last batch is loaded
        again first; one lost during this batch is loaded again and asked
        again up to `retries` times."""
        with self._lock:
            if any(held is None for held in self._actors):
                raise ShardError(_ERR_BAD_CALL, "the sharded database is closed")
            answers = [None] * len(self._actors)
            failures = {}
            pending = {}
            for i, (future, _) in enumerate(self._actors):
                if future.status != "finished" and not self._reloaded(i, failures):
                    continue
                pending[i] = self._call(i, method, args)
            for attempt in range(self._retries + 1):
                lost = []
                for i, call in pending.items():
                    try:
                        answers[i] = call.result(timeout=self._timeout)
                    except TimeoutError as error:
                        failures[i] = error
                    except Exception as error:
                        if not self._is_lost(i, error):
                            raise
                        failures[i] = error
                        lost.append(i)
                pending = {}
                if attempt < self._retries:
                    for i in lost:
                        if self._reloaded(i, failures):
                            pending[i] = self._call(i, method, args)
            missing = [i for i in range(len(answers)) if answers[i] is None]
            if missing and not partial:
                i = missing[0]
                if isinstance(failures[i], ShardChecksumError):
                    raise failures[i]
                raise ShardUnavailable(
                    _ERR_TASK_FAILED,
                    f"shard {i} ({self._manifest.shard_folder(i)}) did not answer "
                    f"({failures[i]!r}); pass partial=True to accept answers without it",
                    i) from failures[i]
            return answers, missing

    def _reloaded(self, i, failures):
        """Loads shard i again on a live worker; on failure notes the error
        in `failures` and returns False."""
        try:
            self._reload(i)
            return True
        except Exception as error:
            failures[i] = error
            return False

    def _call(self, i, method, args):
        """Starts a call of shard i's actor; a call that cannot even start
        (the actor is known to be lost) fails when its result is asked for."""
        try:
            return getattr(self._actors[i][1], method)(*args)
        except Exception as error:
            return _FailedCall(error)

    def _is_lost(self, i, error):
        """Whether a failed call means the shard's worker is gone (as
        opposed to an error of the search itself, which is the caller's)."""
        if isinstance(error, OSError) and not isinstance(error, pelk.Error):
            return True  # the worker could not be reached
        future = self._actors[i][0]
        return future.status != "finished" or self._home[i] not in self._alive()

    def _alive(self):
        return set(self._client.scheduler_info()["workers"])

    # --- placing shards

    def _start(self, i):
        """Submits the actor of shard i to its worker; returns its future.
        A shard on a local disk goes to its host, any other to the live
        worker that holds the fewest shards."""
        entry = self._manifest.shards[i]
        self._home[i] = None
        where = entry["host"] or self._least_loaded_worker()
        self._home[i] = where  # until the actor tells where it runs
        # A shared shard's worker is a preference: the one picked may have
        # died unnoticed.
        return self._client.submit(ShardActor, i, self._manifest.shard_folder(i),
                                   entry["sha256"], entry["records"], entry["record_offset"],
                                   actor=True, workers=[where],
                                   allow_other_workers=entry["host"] is None, pure=False)

    def _settle(self, i, future):
        """Waits for the actor of shard i; raises its load error."""
        actor = future.result(timeout=self._timeout)
        self._actors[i] = (future, actor)
        holders = self._client.who_has([future]).get(future.key) or ()
        self._home[i] = next(iter(holders), None)

    def _reload(self, i):
        old = self._actors[i]
        self._settle(i, self._start(i))
        old[0].release()

    def _least_loaded_worker(self):
        alive = self._alive()
        if not alive:
            self._client.wait_for_workers(1, timeout=self._timeout)
            alive = self._alive()
        held = {}
        for address in self._home:
            held[address] = held.get(address, 0) + 1
        return min(sorted(alive), key=lambda address: held.get(address, 0))


class _FailedCall:
    def __init__(self, error):
        self._error = error

    def result(self, timeout=None):
        raise self._error


def _most_hits(top):
    """`top` as the shards applied it: None is the package's default."""
    return pelk.QueryOptions().top if top is None else top


def merge_matches(frames, count, top):
    """Merges the match frames of the shards (in shard order), whose
    queries are numbered 0..count-1, into one frame, query by query with
    the library's merge; the rows keep every column of the shards' rows."""
    if not frames:
        return pandas.DataFrame({"query": [], "rank": [], "record": [], "score": []})
    whole = pandas.concat(frames, ignore_index=True)
    ranks = whole["rank"].to_numpy()
    scores = whole["score"].to_numpy()
    starts = numpy.cumsum([0] + [len(frame) for frame in frames])
    bounds = [start + numpy.searchsorted(frame["query"].to_numpy(dtype=numpy.int64),
                                         numpy.arange(count + 1))
              for start, frame in zip(starts, frames)]
    taken = []
    new_ranks = []
    for q in range(count):
        # A hit's record ID here is its row in `whole`.
        lists = [[pelk.Hit(record_id=int(r), score=float(scores[r]), words=[], row=None)
                  for r in range(cut[q], cut[q + 1]) if ranks[r] > 0]
                 for cut in bounds]
        hits = pelk.merge(lists, top)
        if hits:
            taken.extend(hit.record_id for hit in hits)
            new_ranks.extend(range(1, len(hits) + 1))
        else:
            taken.append(bounds[0][q])  # the first shard's row of rank 0
            new_ranks.append(0)
    merged = whole.iloc[taken].reset_index(drop=True)
    merged["rank"] = numpy.asarray(new_ranks, dtype=ranks.dtype)
    return merged
