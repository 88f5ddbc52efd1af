"""rq-sep-dask: rq-sep's batch spread over a Dask cluster.

Its messages, summary and exit statuses are rq-sep's: 0 when every file was
toned or skipped, 1 when any failed, 2 for a usage error.
"""

import argparse
import os
import sys

import distributed

from . import _rq_sep, _shown
from .distributed import tone_files

PROGRAM = "rq-sep-dask"


def _arguments():
    parser = argparse.ArgumentParser(
        prog=PROGRAM, description="Tone image files sepia on a Dask cluster, as rq-sep -o does.",
        epilog="Every worker needs the rq_sep package and a view of the same files.")
    parser.add_argument("files", nargs="*", metavar="FILE", type=os.fsencode)
    parser.add_argument("-o", "--output-dir", required=True, metavar="DIR", type=os.fsencode)
    parser.add_argument("--files-from", metavar="FILE", type=os.fsencode,
                        help="also tone the files named in FILE, one a line ('-': standard input)")
    parser.add_argument("-0", "--null", action="store_true",
                        help="names in --files-from end with NUL, not newline")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running dask-scheduler, such as tcp://host:8786 (default: a local "
                             "cluster of one worker process a core)")
    parser.add_argument("--files-per-task", type=int, default=16, metavar="N")
    parser.add_argument("--format", help="png, jpeg, bmp, tiff or webp: each output's")
    parser.add_argument("-n", "--no-clobber", action="store_true")
    parser.add_argument("--jpeg-quality", type=int, metavar="N")
    parser.add_argument("--png-compression", type=int, metavar="N")
    parser.add_argument("--background", metavar="#RRGGBB")
    parser.add_argument("--strip", action="store_true")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="no progress bar and no summary; errors still show")
    return parser


def _say(line):
    print(f"{PROGRAM}: {line}", file=sys.stderr)


def _counted(count, what):
    return f"{count} {what}"


def main(argv=None):
    parser = _arguments()
    args = parser.parse_args(argv)
    try:
        inputs = list(args.files)
        if args.files_from:
            inputs += _rq_sep.read_file_list(args.files_from, args.null)
        if not inputs:
            raise ValueError("no input files")
        options = dict(format=args.format, jpeg_quality=args.jpeg_quality,
                       png_compression=args.png_compression, strip=args.strip,
                       background=args.background, no_clobber=args.no_clobber,
                       files_per_task=args.files_per_task,
                       progress=not args.quiet and sys.stderr.isatty())
        if args.scheduler:
            with distributed.Client(args.scheduler) as client:
                results = tone_files(inputs, args.output_dir, client=client, **options)
        else:
            results = tone_files(inputs, args.output_dir, **options)
    except (TypeError, ValueError) as error:
        parser.exit(2, f"{PROGRAM}: {error}\nTry '{PROGRAM} --help' for more information.\n")
    except OSError as error:  # the scheduler out of reach, the directory not made
        _say(str(error))
        return 1
    failed = [result for result in results if result.status == "failed"]
    skipped = [result for result in results if result.status == "skipped"]
    for result in results:
        if result.status == "failed":
            _say(f"{_shown(result.input)}: {result.error}")
        elif result.status == "skipped":
            _say(f"{_shown(result.output)} exists; skipped")
    if not args.quiet:
        toned = len(results) - len(failed) - len(skipped)
        _say(f"{toned} of {_counted(len(results), 'files')} filtered, "
             f"{_counted(len(failed), 'failed')}"
             + (f", {_counted(len(skipped), 'skipped')}" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
