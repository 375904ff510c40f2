"""The shape of an end-to-end case and helpers for writing expectations.

A case file `cases_<area>.py` in this folder defines `CASES = [Case(...), ...]`.
Every case runs the binary once, in a fresh empty working directory, and
compares what it sees byte for byte.

The same cases run against the Linux binary and, under Wine, against the
Windows one. Expectations differ only where the systems do: the separator in
paths the program joins or cleans (`native`), the system's reason texts
(`failed`), and cases that need one system's fixtures (`only`).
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

# The system the binary under test was built for, "linux" or "windows"; the
# runner sets it before the case files are loaded.
PLATFORM = "linux"


def native(path: str) -> str:
    """A path as the program shows it after joining or cleaning it."""
    return path.replace("/", "\\") if PLATFORM == "windows" else path


class Reason:
    """The system's reason for a failed file operation, per system. The
    Windows texts are those of Wine's message table, which the tests meet;
    Windows itself words them at more length ("The system cannot find the
    file specified.")."""
    NO_FILE = {"linux": "no such file or directory", "windows": "File not found."}
    NO_PATH = {"linux": "no such file or directory", "windows": "Path not found."}
    IS_DIRECTORY = {"linux": "is a directory", "windows": "Access denied."}
    NOT_DIRECTORY = {"linux": "not a directory", "windows": "Invalid name."}
    DISK_FULL = {"linux": "no space left on device", "windows": "Disk full."}


def failed(operation: str, path: str, reason: dict) -> str:
    """The text of a failed file operation: "open PATH: reason"."""
    return f"{operation} {path}: {reason[PLATFORM]}"


def opened_directory(path: str) -> str:
    """The failure of reading a directory as a file: Linux opens it and
    fails at the first read, Windows refuses to open it."""
    if PLATFORM == "windows":
        return failed("open", path, Reason.IS_DIRECTORY)
    return failed("read", path, Reason.IS_DIRECTORY)


# The exit status of a run whose console report lost its reader: the default
# action of SIGPIPE on Linux; on Windows a quiet end with status 0.
def reader_gone_exit() -> int:
    return -13 if PLATFORM == "linux" else 0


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
class Terminal:
    """As `terminal`: standard output when `stdout`, and standard error
    when `stderr`, on a pseudo-terminal `columns` wide. What the terminal
    receives, bytes as written, is checked as standard output; a standard
    error not on it goes to a pipe as usual, a standard output not on it to
    /dev/null. Standard input is a pipe that holds the case's `stdin`, or,
    when `stdin`, the terminal, where `stdin` is typed once the program has
    shown some text."""
    columns: int = 80
    stderr: bool = True
    stdout: bool = True
    stdin: bool = False


@dataclass
class Signal:
    """As `signal`: the signal `number` is sent to the program once `when`
    (called with the working directory and what the terminal has shown so
    far, b"" without one) first holds, as a user or a system would send it."""
    number: int
    when: Callable[[Path, bytes], bool]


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
    exit: Union[int, str] = 0  # or "SIGPIPE": ended by a closed pipe (reader_gone_exit)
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
    # A Terminal: run on a pseudo-terminal (Linux only) instead of pipes.
    terminal: Optional[Terminal] = None
    # "linux" or "windows": the case needs that system's fixtures or rules.
    only: Optional[str] = None
    # Resource limits of the program, as `ulimit` sets them: "fsize" (bytes a
    # file may hold), "as" (address space in bytes) or "nofile" (open
    # descriptors). "as" and "nofile" cases are left out under sanitizers and
    # an execution prefix, which need more.
    limits: dict = field(default_factory=dict)
    # A Signal sent during the run; `exit` is then minus its number.
    signal: Optional[Signal] = None


def source_file(relative: str) -> bytes:
    """A file of the source tree (e.g. "templates/baseline.html"), for fixtures."""
    return (Path(__file__).resolve().parents[2] / relative).read_bytes()
