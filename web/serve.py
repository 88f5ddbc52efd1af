#!/usr/bin/env python3
"""Serves the built page on 127.0.0.1 (Python's standard library only):
serve.py [--port N] [--ready-file FILE] DIRECTORY. Port 0 takes any free
port; the address is printed, and written to FILE when given, once the
server listens. WebAssembly goes out as application/wasm, which browsers
need to compile it as it arrives."""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".mjs": "text/javascript",
        ".svg": "image/svg+xml",
        ".webmanifest": "application/manifest+json",
        ".css": "text/css",
        ".html": "text/html; charset=utf-8",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def log_message(self, format, *args):
        if self.server.quiet:
            return
        super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--ready-file")
    parser.add_argument("--quiet", action="store_true", help="log no requests")
    parser.add_argument("directory")
    options = parser.parse_args()
    handler = functools.partial(Handler, directory=options.directory)
    with http.server.ThreadingHTTPServer(("127.0.0.1", options.port), handler) as server:
        server.quiet = options.quiet
        address = f"http://127.0.0.1:{server.server_address[1]}/"
        print(f"Serving the page at {address} (Ctrl-C stops)", flush=True)
        if options.ready_file:
            with open(options.ready_file, "w") as ready:
                ready.write(address + "\n")
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
