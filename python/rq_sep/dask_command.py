"""rq-sep-dask: rq-sep's batch spread over a Dask cluster.

Its messages, summary, report and exit statuses are rq-sep's: 0 when every
file was toned or skipped, 1 when any failed, 2 for a usage error.
"""

import argparse
import os
import sys
import warnings

import distributed

from . import ImageWarning, _options, _rq_sep, _shown
from .distributed import tone_files

PROGRAM = "rq-sep-dask"

# what the program takes as names of files, as bytes, not as options for tone_files
_PATHS = ("output-dir", "files-from", "report", "tls-ca-file", "tls-cert", "tls-key")
_OWN = ("quiet", "null", "scheduler") + _PATHS


class _UsageError(ValueError):
    pass


def _given(option, read):
    """The type of an option's value: refuses an empty one, as rq-sep does,
    for it is most often an unset variable ("--scheduler $ADDRESS")."""
    def value(text):
        if not text:
            raise argparse.ArgumentTypeError(
                f"option '--{option['name']}' needs a value, not an empty one")
        return read(text)
    value.__name__ = option["name"]
    return value


def _arguments():
    parser = argparse.ArgumentParser(
        prog=PROGRAM, add_help=False, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Tone image files sepia on a Dask cluster, as rq-sep -o does.",
        epilog="Every worker needs the rq_sep package and a view of the same files; names are "
               "sent as absolute ones.\nA tcp:// scheduler runs whatever any client that reaches "
               "it sends: use one on a trusted\nnetwork alone, or tls:// with --tls-ca-file, "
               "--tls-cert and --tls-key. See rq-sep-dask(1).")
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
            read = os.fsencode if option["name"] in _PATHS else int \
                if option["kind"] == "number" else str
            parser.add_argument(*flags, metavar=option["metavar"], help=option["help"],
                                required=option["name"] == "output-dir",
                                type=_given(option, read))
    return parser


def _say(line):
    print(f"{PROGRAM}: {line}", file=sys.stderr)


def _counted(count, what):
    return f"{count} {what}"


def _security(args):
    """distributed's Security from --tls-*, or None without them."""
    given = [args.tls_ca_file, args.tls_cert, args.tls_key]
    tls = (args.scheduler or "").startswith("tls://")
    if any(given) and not tls:
        raise _UsageError("--tls-ca-file, --tls-cert and --tls-key are for a --scheduler tls://")
    if tls and not (args.tls_ca_file and args.tls_cert):
        raise _UsageError("--scheduler tls://... needs --tls-ca-file and --tls-cert")
    if not tls:
        return None
    ca, cert, key = (os.fsdecode(name) if name else None for name in given)
    return distributed.Security(tls_ca_file=ca, tls_client_cert=cert, tls_client_key=key,
                                require_encryption=True)


def _batch(args):
    """The inputs, the options for tone_files and the report, or a usage error."""
    inputs = list(args.files)
    if args.files_from:
        inputs += _rq_sep.read_file_list(args.files_from, args.null)
    if not inputs:
        raise _UsageError("no input files")
    options = {option["keyword"]: getattr(args, option["keyword"])
               for option in _options.taken_by("tone_files") if option["name"] not in _OWN}
    options["progress"] = not args.quiet and sys.stderr.isatty()
    return inputs, options


def _toned(args, inputs, options, security):
    # each warning is said below, as rq-sep says it, not as Python's warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ImageWarning)
        if not args.scheduler:
            return tone_files(inputs, args.output_dir, **options)
        with distributed.Client(args.scheduler, security=security) as client:
            return tone_files(inputs, args.output_dir, client=client, **options)


def main(argv=None):
    parser = _arguments()
    args = parser.parse_args(argv)
    report = None
    try:
        inputs, options = _batch(args)
        security = _security(args)
        if args.report:
            report = _rq_sep.Report(args.report)
        results = _toned(args, inputs, options, security)
    except (TypeError, ValueError) as error:
        parser.exit(2, f"{PROGRAM}: {error}\nTry '{PROGRAM} --help' for more information.\n")
    except OSError as error:  # the scheduler out of reach, the folder or report not made
        _say(str(error))
        return 1
    for result in results:
        for warning in result.warnings:
            _say(f"{_shown(result.input)}: warning: {warning}")
        if result.status == "failed":
            _say(f"{_shown(result.input)}: {result.error}")
        elif result.status == "skipped":
            _say(f"{_shown(result.output)} exists; skipped")
        if report:
            report.add(os.fsencode(result.input), os.fsencode(result.output), result.status,
                       result.error, result.pixels, result.seconds)
    failed = [result for result in results if result.status == "failed"]
    skipped = [result for result in results if result.status == "skipped"]
    if not args.quiet:
        toned = len(results) - len(failed) - len(skipped)
        _say(f"{toned} of {_counted(len(results), 'files')} filtered, "
             f"{_counted(len(failed), 'failed')}"
             + (f", {_counted(len(skipped), 'skipped')}" if skipped else ""))
    if report:
        try:
            report.close()
        except OSError as error:
            _say(str(error))
            return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
