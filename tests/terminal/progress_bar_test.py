"""The progress bar as a terminal shows it: a batch run in a pseudo-terminal
of 40 and of 200 columns, its output replayed through a small model of a
terminal. No redraw may wrap (the next would land a line below and leave
the old one standing), and after the summary nothing of the bar is left.

Usage: progress_bar_test.py RQ_SEP"""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

PROGRAM = None
# Past it a run is killed and its test fails, so that a run that hangs
# fails its test instead of stalling the suite.
TIME_LIMIT = 120


def default_signals():
    """What the program starts with: every signal's default action and none
    blocked, as from a shell's foreground, whatever this test was started
    with (a background job ignores SIGINT). exec keeps what is ignored and
    blocked and resets what is caught, so this process sets that up."""
    for number in range(1, signal.NSIG):
        try:
            if signal.getsignal(number) == signal.SIG_IGN:
                signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # SIGKILL, SIGSTOP and numbers with no signal
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


def write_bmp(path, width, height):
    """A 24-bit BMP of noise, which compresses slowly enough for redraws."""
    stride = (3 * width + 3) & ~3
    pixels = os.urandom(stride * height)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


def run_in_terminal(columns, arguments, cwd, feed=None, term="xterm"):
    """What the program wrote to a terminal of that width and TERM (None:
    unset), as text; feed, if given, writes the program's standard input on
    a thread of its own."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    environment = {name: value for name, value in os.environ.items() if name != "TERM"}
    if term is not None:
        environment["TERM"] = term
    child = subprocess.Popen([PROGRAM] + arguments, cwd=cwd, env=environment,
                             stdin=subprocess.PIPE if feed else subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    if feed:
        threading.Thread(target=feed, args=(child.stdin,), daemon=True).start()
    said = b""
    deadline = time.monotonic() + TIME_LIMIT
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([master], [], [], left)[0]:
            child.kill()
            child.wait()
            os.close(master)
            raise AssertionError("rq-sep ran longer than %d s and was killed; it said %r"
                                 % (TIME_LIMIT, said))
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the program's end of the terminal is closed
            break
        if not chunk:
            break
        said += chunk
    os.close(master)
    return child.wait(timeout=max(deadline - time.monotonic(), 1)), said.decode()


class Terminal:
    """Enough of a terminal for the bar: printing with automatic wrap at the
    last column, carriage return, newline, and erase to the end of line."""

    def __init__(self, columns):
        self.columns = columns
        self.lines = [""]  # logical lines; a wrapped one spans several rows
        self.at = 0  # the cursor's place in the last line
        self.column = 0
        self.wrapped = False  # since the last newline
        self.redraws_after_wrap = 0
        self.drawn = []  # every text a carriage return began and an erase ended

    def feed(self, text):
        segment = None
        i = 0
        while i < len(text):
            if text.startswith("\033[K", i):
                self.lines[-1] = self.lines[-1][: self.at]
                if segment:
                    self.drawn.append(segment)
                segment = None
                i += 3
                continue
            char = text[i]
            i += 1
            if char == "\r" and text.startswith("\n", i):
                continue  # the terminal's own, before each newline
            if char == "\r":
                if self.wrapped:
                    self.redraws_after_wrap += 1
                self.at -= self.column  # back to the start of this row only
                self.column = 0
                segment = ""
            elif char == "\n":
                self.lines.append("")
                self.at = self.column = 0
                self.wrapped = False
                segment = None
            else:
                if self.column == self.columns:
                    self.column = 0
                    self.wrapped = True
                line = self.lines[-1]
                self.lines[-1] = line[: self.at] + char + line[self.at + 1 :]
                self.at += 1
                self.column += 1
                if segment is not None:
                    segment += char


class ProgressBar(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.names = ["f%02d.bmp" % i for i in range(40)]
        for name in cls.names:
            write_bmp(os.path.join(cls.dir.name, name), 640, 480)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_fits_the_terminal_and_leaves_nothing_behind(self):
        for columns in (40, 200):
            with self.subTest(columns=columns):
                out = "out%d" % columns
                status, said = run_in_terminal(
                    columns, ["-j", "1", "-v", "--png-compression", "12", "-o", out,
                              "--format", "png"] + self.names, self.dir.name)
                self.assertEqual(status, 0, said)
                terminal = Terminal(columns)
                terminal.feed(said)
                self.assertEqual(terminal.redraws_after_wrap, 0, repr(said))
                bars = [text for text in terminal.drawn if " files" in text]
                self.assertGreater(len(bars), 1, repr(said))
                for bar in bars:
                    self.assertLessEqual(len(bar), columns - 1, bar)
                    self.assertIn("Mpix", bar)
                if columns == 200:
                    self.assertTrue(any(len(bar) == 199 and bar.startswith("[") for bar in bars),
                                    "the bar does not fill a wide terminal:\n" + "\n".join(bars))
                    self.assertTrue(any("Mpix/s" in bar and "ETA" in bar for bar in bars),
                                    "\n".join(bars))
                # the files' lines, the summary, and an empty line with the cursor
                *shown, last = terminal.lines
                self.assertEqual(last, "", repr(said))
                self.assertEqual(shown[-1], "rq-sep: 40 of 40 files filtered, 0 failed")
                self.assertEqual(sorted(line.split(" -> ")[0] for line in shown[:-1]),
                                 self.names)

    def test_a_terminal_without_escape_codes_has_the_bar_covered_with_spaces(self):
        for term in ("dumb", "", None):
            with self.subTest(term=term):
                out = "plain%s" % term
                status, said = run_in_terminal(
                    200, ["-j", "1", "-v", "--png-compression", "12", "-o", out,
                          "--format", "png"] + self.names[:12], self.dir.name, term=term)
                self.assertEqual(status, 0, said)
                self.assertNotIn("\033", said)
                self.assertGreater(said.count("\r["), 1, repr(said))  # the bar was drawn
                terminal = Terminal(200)
                terminal.feed(said)
                self.assertEqual(terminal.redraws_after_wrap, 0, repr(said))
                # each line as it was printed, nothing of the bar after it
                *shown, last = [line.rstrip(" ") for line in terminal.lines]
                self.assertEqual(last, "", repr(said))
                self.assertEqual(shown[-1], "rq-sep: 12 of 12 files filtered, 0 failed")
                for line in shown[:-1]:
                    self.assertRegex(line, r"^f\d\d\.bmp -> %s/f\d\d\.png: 640x480, [^,]*, [\d.]+ s$"
                                     % out)

    def test_a_list_still_being_read_has_no_bar_until_its_end(self):
        out = os.path.join(self.dir.name, "listed")

        def feed(stdin):
            half = len(self.names) // 2
            stdin.write("".join(name + "\n" for name in self.names[:half]).encode())
            stdin.flush()
            # the writer of the list waits, as find would, while files are done
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and len(os.listdir(out) if os.path.isdir(out)
                                                       else []) < 4:
                time.sleep(0.05)
            stdin.write("".join(name + "\n" for name in self.names[half:]).encode())
            stdin.close()

        status, said = run_in_terminal(
            200, ["-j", "1", "--png-compression", "12", "-o", out, "--format", "png",
                  "--files-from", "-"], self.dir.name, feed)
        self.assertEqual(status, 0, said)
        terminal = Terminal(200)
        terminal.feed(said)
        bars = [text for text in terminal.drawn if " files" in text]
        reading = [bar for bar in bars if "/" not in bar.split(" files")[0]]
        counted = [bar for bar in bars if "/40 files" in bar]
        self.assertTrue(reading and counted, "\n".join(bars))
        self.assertEqual(bars.index(counted[0]), len(reading), "a count before the list ended")
        for bar in reading:
            self.assertFalse(bar.startswith("[") or "ETA" in bar, bar)
        self.assertEqual(terminal.lines[-2], "rq-sep: 40 of 40 files filtered, 0 failed")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    default_signals()
    unittest.main()
