"""The progress line of a long run: drawn on a terminal only, erased before
every log entry and before the report, never written to a file or a pipe.

A run lasts over a second without a big corpus by reading a FIFO that this
runner feeds slowly, as a slow disk or network share would."""

import fcntl
import os
import re
import struct
import termios
import threading
import time

from e2e_case import LOG_MARK, Case, Dir, Terminal, log, native

RUN_IN = ["-d", "in", "-b", "base.txt"]
SLOW_ROWS = [f"/usr/{i}\n".encode() for i in range(8)]
# Long enough after the program starts reading for the line to be due
# (after a second) and redrawn a few times.
FEED_SECONDS = 1.6

INPUTS = {
    "base.txt": "never read\n",
    "in/": Dir(),
    "in/a_quote.csv": 'Path\n"a"b\n',  # logged before the line is due
    # in/b_slow.csv: the FIFO
    "in/c_count.csv": "Path,Size\n/usr/0\n",  # logged while the line is shown
    "in/d.csv": "Path\n/usr/0\n",
}
COUNT_ENTRY = (f"Error reading file {native('in/c_count.csv')}: record on line 2: "
               "wrong number of fields")
LOG = log(f"Error reading file {native('in/a_quote.csv')}: parse error on line 2, column 3: "
          'extraneous or missing " in quoted-field', COUNT_ENTRY)
REPORT = b"[1.00 /usr/0]\n" + b"".join(b"[0.50 " + row.rstrip() + b"]\n" for row in SLOW_ROWS[1:])

FULL_LINE = rb"(?P<done>\d+) of (?P<total>\d+) files, [\d.]+ (?:B|KiB) read, [\d.]+ (?:B|KiB)/s"
SHORT_LINE = rb"(?P<done>\d+)/(?P<total>\d+) [\d.]+[BK] [\d.]+[BK]/s"
LOG_PREFIX = re.compile(rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")


def wait_until_read(fd, seconds=60):
    """Waits until the FIFO's reader has taken all that was written."""
    count = struct.pack("i", 0)
    end = time.monotonic() + seconds
    while struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, count))[0] and time.monotonic() < end:
        time.sleep(0.01)


def slow_fifo(root):
    """in/b_slow.csv as a FIFO: its header at once, then, from the moment the
    program reads it, a row at a time over FEED_SECONDS, then its end."""
    path = root / "in/b_slow.csv"
    os.mkfifo(path)
    # Held open for writing from the start, so the program's read waits for
    # rows instead of finding an end at once.
    fd = os.open(path, os.O_RDWR)
    os.write(fd, b"Path\n")

    def feed():
        wait_until_read(fd)
        for row in SLOW_ROWS:
            time.sleep(FEED_SECONDS / len(SLOW_ROWS))
            os.write(fd, row)
        os.close(fd)
    threading.Thread(target=feed, daemon=True).start()


def follow_terminal(shown, line, columns):
    """Walks through what the terminal showed, taking out the progress line's
    drawings ("\\r", spaces, "\\r" being its erasure). Returns the text left
    and the problems: text written while the line is shown, a drawing not at
    the start of a line or as wide as the terminal, an erasure narrower than
    the line, a line left at the end."""
    pieces = re.compile(rb"(?P<erasure>\r *\r)|(?P<drawing>" + line + rb")")
    text, problems, drawings = b"", [], []
    shown_line = None
    at = 0
    for piece in pieces.finditer(shown):
        between = shown[at:piece.start()]
        if between and shown_line is not None:
            problems.append(f"{between[:60]!r} written over the progress line {shown_line!r}")
        text += between
        if piece.group("erasure") is not None:
            if shown_line is None or len(piece.group("erasure")) - 2 < len(shown_line):
                problems.append(f"erasure {piece.group('erasure')!r} does not match {shown_line!r}")
            shown_line = None
        else:
            shown_line = piece.group("drawing")
            if text and not text.endswith(b"\n"):
                problems.append(f"{shown_line!r} drawn in the middle of a line")
            if len(shown_line) >= columns:
                problems.append(f"{shown_line!r} does not fit in {columns} columns")
            drawings.append((piece.start(), int(piece["done"]), int(piece["total"])))
        at = piece.end()
    text += shown[at:]
    if shown_line is not None:
        problems.append(f"the progress line {shown_line!r} is left on the terminal")
    return text, drawings, problems


def progress_check(line, columns, drawn=True, logged=LOG, total=4):
    """The terminal shows the log entries and the report, and the progress
    line when `drawn`, with the line out of their way."""
    def check(_root, shown):
        text, drawings, problems = follow_terminal(shown, line, columns)
        if LOG_PREFIX.sub(LOG_MARK.encode(), text) != logged + REPORT:
            problems.append(f"without the progress line the terminal shows {text!r}")
        if not drawn:
            return problems + ([f"progress line drawn: {shown!r}"] if drawings else [])
        if not drawings:
            return problems + [f"no progress line in {shown!r}"]
        if any(t != total or done > total for _, done, t in drawings):
            problems.append(f"files done of total: {[d[1:] for d in drawings]}")
        second_entry = shown.find(b"c_count.csv")
        if not any(at > second_entry for at, _, _ in drawings):
            problems.append("the progress line is not drawn again after a log entry")
        return problems
    return check


def long_run(name, terminal, files=INPUTS, **more):
    return Case(name, args=RUN_IN, files=files, setup=slow_fifo, terminal=terminal,
                timeout=60, only="linux", **more)


CASES = [
    long_run("progress line on a terminal", Terminal(columns=80), stdout=None,
             check=progress_check(FULL_LINE, 80)),
    # No entry before it: the line starts where the shell left the cursor.
    long_run("progress line on a terminal before any log entry", Terminal(columns=80),
             {k: v for k, v in INPUTS.items() if k != "in/a_quote.csv"}, stdout=None,
             check=progress_check(FULL_LINE, 80, logged=log(COUNT_ENTRY), total=3)),
    long_run("progress line in short form on a narrow terminal", Terminal(columns=30),
             stdout=None, check=progress_check(SHORT_LINE, 30)),
    long_run("no progress line when standard error is no terminal",
             Terminal(stderr=False), stdout=REPORT, stderr=LOG),
    Case("no progress line in a short run on a terminal", args=RUN_IN,
         files={**INPUTS, "in/b_slow.csv": b"Path\n" + b"".join(SLOW_ROWS)},
         terminal=Terminal(), stdout=None, check=progress_check(FULL_LINE, 80, drawn=False),
         only="linux"),
]
