"""Batches of image files spread over a Dask cluster.

Each task tones a few files with rq_sep.tone_file on a worker, so every
worker needs this package and a view of the same files. An output appears
only once complete, so a task that Dask runs again after losing its worker
leaves no mixture of two attempts.
"""

import contextlib
import functools
import math
import os
import sys

import dask.system
import distributed

from . import FileResult, _path, _rq_sep, _tone_planned
from ._options import encode_options


TASKS_A_WORKER = 4


def tone_files(inputs, output_dir, *, client=None, files_per_task=16, progress=True,
               format=None, jpeg_quality=None, png_compression=None, strip=False,
               background=None, no_clobber=False):
    """Tones each input into output_dir, as 'rq-sep -o output_dir' does.

    Tasks hold at most files_per_task files, fewer when that is needed to
    give every worker of the cluster a few. With no client, a local cluster
    of worker processes, one per core this process may use, is started and
    closed. Returns one FileResult per input, in input order; a file that
    fails fails alone. The other keywords are tone_file's.
    """
    if isinstance(files_per_task, bool) or not isinstance(files_per_task, int):
        raise TypeError(f"files_per_task must be an int, not {type(files_per_task).__name__}")
    if files_per_task < 1:
        raise ValueError(f"files_per_task must be at least 1, not {files_per_task}")
    encode = encode_options(jpeg_quality, png_compression, strip, background, no_clobber)
    planned = _rq_sep.plan_files([_path(p) for p in inputs], "", _path(output_dir), format)
    os.makedirs(output_dir, exist_ok=True)
    jobs = [(file.input, file.output, file.format) for file in planned]
    if client is not None:
        return _run(client, jobs, files_per_task, encode, progress)
    with distributed.LocalCluster(n_workers=dask.system.CPU_COUNT, threads_per_worker=1,
                                  processes=True, dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as local:
        return _run(local, jobs, files_per_task, encode, progress)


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


def _run(client, jobs, files_per_task, encode, progress):
    tasks = _tasks(jobs, files_per_task, sum(client.nthreads().values()))
    futures = client.map(functools.partial(_tone_task, encode),
                         [[jobs[i] for i in task] for task in tasks], pure=False)
    if progress:
        # the text bar writes to standard output, which is for results
        with contextlib.redirect_stdout(sys.stderr):
            distributed.progress(futures)
    distributed.wait(futures)
    results = [None] * len(jobs)
    for task, future in zip(tasks, futures):
        if future.status == "finished":
            toned = future.result()
        else:  # the task itself, not a file, failed: a worker killed too often, say
            toned = [_failed(jobs[i], future.exception()) for i in task]
        for index, result in zip(task, toned):
            results[index] = result
    return results


def _tone_task(encode, task):
    return [_tone_job(encode, job) for job in task]


def _tone_job(encode, job):
    try:
        return _tone_planned(_rq_sep.PlannedFile(*job), encode)
    except Exception as error:  # one file's fault is that file's alone
        return _failed(job, error)


def _failed(job, error):
    input, output, _ = job
    return FileResult(os.fsdecode(input), os.fsdecode(output), "failed",
                      f"{type(error).__name__}: {error}", 0, 0.0)
