"""rq-sep-dask: rq-sep's batch spread over a Dask cluster.

Its messages, summary and exit statuses are rq-sep's: 0 when every file was
toned or skipped, 1 when any failed, 2 for a usage error.
"""

import argparse
import os
import sys

import distributed

from . import _options, _rq_sep, _shown
from .distributed import tone_files

PROGRAM = "rq-sep-dask"


def _arguments():
    parser = argparse.ArgumentParser(
        prog=PROGRAM, add_help=False, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Tone image files sepia on a Dask cluster, as rq-sep -o does.",
        epilog="Every worker needs the rq_sep package and a view of the same files.")
    parser.add_argument("files", nargs="*", metavar="FILE", type=os.fsencode)
    for option in _options.taken_by(PROGRAM):
        flags = ([f"-{option['letter']}"] if option["letter"] else []) + [f"--{option['name']}"]
        if option["name"] == "help":
            parser.add_argument(*flags, action="help", help=option["help"])
        elif option["name"] == "version":
            parser.add_argument(*flags, action="version", help=option["help"],
                                version=_rq_sep.version_text(PROGRAM).rstrip("\n"))
        elif option["kind"] == "flag":
            parser.add_argument(*flags, action="store_true", help=option["help"])
        else:
            path = option["name"] in _PATHS
            parser.add_argument(*flags, metavar=option["metavar"], help=option["help"],
                                required=option["name"] == "output-dir",
                                type=os.fsencode if path else int
                                if option["kind"] == "number" else str)
    return parser


# what the program takes as names of files, as bytes, not as options for tone_files
_PATHS = ("output-dir", "files-from")
_OWN = ("quiet", "null", "scheduler") + _PATHS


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
        options = {option["keyword"]: getattr(args, option["keyword"])
                   for option in _options.taken_by("tone_files")
                   if option["name"] not in _OWN}
        options["progress"] = not args.quiet and sys.stderr.isatty()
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
