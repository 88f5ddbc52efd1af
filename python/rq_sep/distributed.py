"""Batches of image files spread over a Dask cluster.

Each task tones a few files with the package on a worker, so every worker
needs this package and a view of the same files. Names are made absolute
on the caller's side before they are sent, so that workers standing in
another folder find them; results keep the names as given. An output
appears only once complete, so a task that Dask runs again after losing
its worker leaves no mixture of two attempts.

A Dask scheduler on tcp:// runs whatever any client that reaches it
sends, on every worker: use one only on a network that trusted machines
alone reach, or use TLS (distributed.Security). The local cluster that
tone_files starts listens on 127.0.0.1 alone.
"""

from __future__ import annotations

import contextlib
import dataclasses
import functools
import math
import os
import sys
import warnings
from typing import TYPE_CHECKING, Any, Optional, Sequence, Union

import dask
import dask.system
import distributed

from . import FileResult, ImageWarning, PathName, _make_folder, _options, _path, _rq_sep, \
    _shown, _tone_planned

if TYPE_CHECKING:
    import dask.delayed

__all__ = ["tone_files", "tone_files_delayed"]

TASKS_A_WORKER = 4
FILES_PER_TASK = int(next(option["default"] for option in _options.TABLE
                          if option["name"] == "files-per-task"))


@dataclasses.dataclass(frozen=True)
class _Batch:
    """A batch as planned: the jobs as sent (absolute names), the names as
    given for the results, and tone_file's own keywords."""

    jobs: list
    given: list
    files_per_task: int
    retries: int
    options: dict


def _absolute(name: bytes) -> bytes:
    # joined, not normalised: "link/.." is where the link leads, then up
    return os.path.join(os.getcwdb(), name)


def _planned(inputs, output_dir, options) -> _Batch:
    _options.check("tone_files", options)
    options = dict(options)
    files_per_task = options.pop("files_per_task", None) or FILES_PER_TASK
    retries = options.pop("retries", None) or 0
    planned = _rq_sep.plan_files([_path(p) for p in inputs], "", _path(output_dir),
                                 options.get("format"))
    _make_folder(_path(output_dir))
    return _Batch([(_absolute(file.input), _absolute(file.output), file.format)
                   for file in planned],
                  [(os.fsdecode(file.input), os.fsdecode(file.output)) for file in planned],
                  files_per_task, retries, options)


def tone_files(inputs: Sequence[PathName], output_dir: PathName, *,
               client: Optional[distributed.Client] = None,
               security: Union[distributed.Security, bool, None] = None,
               progress: bool = True, **options: Any) -> list[FileResult]:
    """Tones each input into output_dir, as 'rq-sep -o output_dir' does.

    Tasks hold at most files_per_task files, fewer when that is needed to
    give every worker of the cluster a few. With no client, a local
    cluster of worker processes, one per core this process may use, is
    started and closed: its scheduler, workers, nannies and their HTTP
    servers (a dashboard, where bokeh is installed) listen on 127.0.0.1
    alone, and it takes security (True: TLS with a temporary certificate,
    so that other users of the machine cannot reach it either). Relative names are made absolute here, before they
    are sent. Returns one FileResult per input, in input order, with the
    names as given; a file that fails fails alone, and each warning is
    issued here as an ImageWarning, and kept in its result. retries
    tries a task again that failed as a whole (raised, or lost its
    workers more often than the scheduler allows). The other keywords
    are tone_file's.

        >>> results = tone_files(["a.jpg", "b.jpg"], "toned", client=client)
    """
    batch = _planned(inputs, output_dir, options)
    if client is not None:
        results = _run(client, batch, progress)
    else:
        with _started_cluster(security) as cluster, distributed.Client(cluster) as local:
            results = _run(local, batch, progress)
    for result in results:
        for warning in result.warnings:
            warnings.warn(f"{_shown(result.input)}: {warning}", ImageWarning, stacklevel=2)
    return results


_options.signed(tone_files, "tone_files")


def tone_files_delayed(inputs: Sequence[PathName], output_dir: PathName,
                       **options: Any) -> dask.delayed.Delayed:
    """tone_files as a dask.delayed object, for graphs of one's own: its
    value is the list of FileResults, in input order. The batch is planned
    (and output_dir made) now, the files toned when it is computed, a task
    for each files_per_task files; warnings are in the results alone.

        >>> results, = dask.compute(tone_files_delayed(["a.jpg"], "toned"))
    """
    batch = _planned(inputs, output_dir, options)
    tasks = _tasks(batch.jobs, batch.files_per_task, 0)
    tone = functools.partial(_tone_task, batch.options)
    with dask.annotate(retries=batch.retries):
        toned = [dask.delayed(tone, pure=False)([batch.jobs[i] for i in task]) for task in tasks]
    return dask.delayed(_in_order, pure=False)(toned, tasks, batch.given)


_options.signed(tone_files_delayed, "tone_files")


@contextlib.contextmanager
def _started_cluster(security):
    with distributed.LocalCluster(n_workers=dask.system.CPU_COUNT, threads_per_worker=1,
                                  processes=True, host="127.0.0.1",
                                  # the HTTP servers too, which dashboard_address=None leaves
                                  # on every interface
                                  dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0",
                                  security=security) as cluster:
        yield cluster


def _size(job):
    try:
        return os.stat(job[0]).st_size
    except OSError:
        return 0


def _tasks(jobs, files_per_task, workers):
    """Indices of jobs, a list a task: at most files_per_task, fewer where
    that gives each worker a few tasks to balance the load, the largest
    files dealt out first, so that the batch does not end waiting on one
    large file that began last."""
    size = max(1, min(files_per_task, len(jobs) // (TASKS_A_WORKER * max(1, workers))))
    tasks = [[] for _ in range(math.ceil(len(jobs) / size))]
    largest_first = sorted(range(len(jobs)), key=lambda i: _size(jobs[i]), reverse=True)
    for dealt, index in enumerate(largest_first):
        tasks[dealt % len(tasks)].append(index)
    return tasks


def _run(client, batch, progress):
    tasks = _tasks(batch.jobs, batch.files_per_task, sum(client.nthreads().values()))
    tone = functools.partial(_tone_task, batch.options)
    futures = [None] * len(tasks)
    again = list(range(len(tasks)))
    # Dask's own retries do not cover a task whose workers were lost too
    # often (KilledWorker): such a task is sent again from here
    for _ in range(batch.retries + 1):
        sent = client.map(tone, [[batch.jobs[i] for i in tasks[t]] for t in again], pure=False,
                          retries=batch.retries)
        for t, future in zip(again, sent):
            futures[t] = future
        if progress:
            # the text bar writes to standard output, which is for results
            with contextlib.redirect_stdout(sys.stderr):
                distributed.progress(sent)
        distributed.wait(sent)
        again = [t for t in again if futures[t].status == "error" and
                 isinstance(futures[t].exception(), distributed.KilledWorker)]
        if not again:
            break
    toned = [future.result() if future.status == "finished"
             # the task itself, not a file, failed: a worker killed too often, say
             else [_failed(batch.jobs[i], future.exception()) for i in task]
             for task, future in zip(tasks, futures)]
    return _in_order(toned, tasks, batch.given)


def _in_order(toned, tasks, given):
    """The results of the tasks in the inputs' order, with their names as given."""
    results = [None] * len(given)
    for task, results_of_task in zip(tasks, toned):
        for index, result in zip(task, results_of_task):
            results[index] = dataclasses.replace(result, input=given[index][0],
                                                 output=given[index][1])
    return results


def _tone_task(options, task):
    return [_tone_job(options, job) for job in task]


def _tone_job(options, job):
    try:
        return _tone_planned(_rq_sep.PlannedFile(*job), options)[0]
    except Exception as error:  # one file's fault is that file's alone
        return _failed(job, error)


def _failed(job, error):
    input, output, _ = job
    return FileResult(os.fsdecode(input), os.fsdecode(output), "failed",
                      f"{type(error).__name__}: {error}", 0, 0.0)
