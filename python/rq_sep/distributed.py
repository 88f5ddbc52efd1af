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

from . import FileResult, _options, _path, _rq_sep, _tone_planned


TASKS_A_WORKER = 4
FILES_PER_TASK = int(next(option["default"] for option in _options.TABLE
                          if option["name"] == "files-per-task"))


def tone_files(inputs, output_dir, *, client=None, progress=True, **options):
    """Tones each input into output_dir, as 'rq-sep -o output_dir' does.

    Tasks hold at most files_per_task files, fewer when that is needed to
    give every worker of the cluster a few. With no client, a local cluster
    of worker processes, one per core this process may use, is started and
    closed. Returns one FileResult per input, in input order; a file that
    fails fails alone. The other keywords are tone_file's.
    """
    _options.check("tone_files", options)
    files_per_task = options.pop("files_per_task", None) or FILES_PER_TASK
    planned = _rq_sep.plan_files([_path(p) for p in inputs], "", _path(output_dir),
                                 options.get("format"))
    os.makedirs(output_dir, exist_ok=True)
    jobs = [(file.input, file.output, file.format) for file in planned]
    if client is not None:
        return _run(client, jobs, files_per_task, options, progress)
    with distributed.LocalCluster(n_workers=dask.system.CPU_COUNT, threads_per_worker=1,
                                  processes=True, dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as local:
        return _run(local, jobs, files_per_task, options, progress)


_options.signed(tone_files, "tone_files", leading=[("client", None), ("progress", True)])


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


def _run(client, jobs, files_per_task, options, progress):
    tasks = _tasks(jobs, files_per_task, sum(client.nthreads().values()))
    futures = client.map(functools.partial(_tone_task, options),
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


def _tone_task(options, task):
    return [_tone_job(options, job) for job in task]


def _tone_job(options, job):
    try:
        return _tone_planned(_rq_sep.PlannedFile(*job), options)
    except Exception as error:  # one file's fault is that file's alone
        return _failed(job, error)


def _failed(job, error):
    input, output, _ = job
    return FileResult(os.fsdecode(input), os.fsdecode(output), "failed",
                      f"{type(error).__name__}: {error}", 0, 0.0)
