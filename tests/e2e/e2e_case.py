"""The shape of an end-to-end case and helpers for writing expectations.

A case file `cases_<area>.py` in this folder defines `CASES = [Case(...), ...]`.
Every case runs the binary once, in a fresh empty working directory, and
compares what it sees byte for byte.
"""

from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional, Union

Text = Union[str, bytes]

# Stands for the invocation name in expected texts; the runner puts in the
# name that the binary was started with.
INVOCATION = "@CSVSHARE@"

# Marks a log line in expected standard error. The runner checks each real
# "YYYY/MM/DD HH:MM:SS " prefix (a valid local time during the run) and puts
# this marker in its place.
LOG_MARK = "@LOG@ "

USAGE = (
    f"Usage of {INVOCATION}:\n"
    "  -b string\n"
    "    \tBaseline CSV file (optional)\n"
    "  -d string\n"
    "    \tDirectory containing CSV files (default \".\")\n"
    "  -f string\n"
    "    \tOutput file path for CSV format (default \"output.csv\")\n"
    "  -header string\n"
    "    \tCSV header to filter on (default \"Path\")\n"
    "  -o string\n"
    "    \tOutput format: console, html, csv (default \"console\")\n"
)


def log(*messages: Text) -> bytes:
    """Expected log entries, one per message; a line feed is added only where
    the message does not already end in one, as the logger does."""
    out = b""
    for message in messages:
        message = as_bytes(message)
        out += as_bytes(LOG_MARK) + message + (b"" if message.endswith(b"\n") else b"\n")
    return out


def as_bytes(text: Text) -> bytes:
    return text if isinstance(text, bytes) else text.encode("utf-8")


class Dir:
    """A directory, in `files` (created) or `want_files` (must be one)."""


class Closed:
    """Standard input (or, as `stdout_file`, standard output) closed before
    the program starts."""


class BrokenPipe:
    """As `stdout_file` or `stderr_file`: a pipe whose reading end is closed
    before the program starts, so every write to it finds no reader. Both
    streams given it share one such pipe, as with `2>&1 | head`."""


@dataclass
class Case:
    name: str
    args: list = field(default_factory=list)  # after the invocation name; str or bytes
    # Standard input: bytes fed through a pipe and then end of input, or Closed.
    stdin: Union[Text, type] = b""
    # Created before the run: relative path -> content (str, bytes) or Dir().
    files: dict = field(default_factory=dict)
    stdout: Optional[Text] = b""  # None: not checked
    stderr: Optional[Text] = b""  # log lines via log(); None: not checked
    exit: Union[int, str] = 0  # or "SIGPIPE": ended by a closed pipe
    # Checked after the run: relative path -> content, Dir(), or None (absent).
    want_files: dict = field(default_factory=dict)
    # Read this many bytes of standard output, then close the pipe, and only
    # then feed standard input: the program's later writes find no reader.
    stdout_limit: Optional[int] = None
    # Standard output goes to this file (e.g. "/dev/full") instead of a pipe.
    stdout_file: Optional[str] = None
    # BrokenPipe: standard error goes to a pipe without reader (`stderr`
    # then goes unchecked: give None).
    stderr_file: Optional[type] = None
    # Called with the working directory after `files` are made, before the run.
    setup: Optional[Callable[[Path], None]] = None
    # The run must end on its own within this many seconds.
    timeout: float = 120
    # Run as the unprivileged user nobody when started as root (root ignores
    # permission bits); the working directory is then open to every user.
    unprivileged: bool = False
    # Called after the run with the working directory and standard output;
    # returns the problems found. For outputs too big to spell out.
    check: Optional[Callable[[Path, bytes], list]] = None


def source_file(relative: str) -> bytes:
    """A file of the source tree (e.g. "templates/baseline.html"), for fixtures."""
    return (Path(__file__).resolve().parents[2] / relative).read_bytes()
