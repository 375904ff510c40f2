"""Hostile input files and failing systems: odd bytes, huge files, odd names,
files that are no files, refused access, full disks and closed streams. Every
case must end on its own within its timeout; big inputs are made at run time."""

import os
import stat

from e2e_case import BrokenPipe, Case, Closed, Dir, Reason, failed, log, native

BASE = {"base.txt": "never read\n"}
RUN_IN = ["-d", "in", "-b", "base.txt"]
QUESTION = "Output file out.csv already exists. Overwrite? (y/n) "
# Long enough for the big inputs under the sanitizers, and for a small case
# under Wine on a busy machine; a hang still fails.
BIG_TIMEOUT = 60
SMALL_TIMEOUT = 30


def in_dir(name, inputs=None, args=(), **more):
    """A run over the directory "in" holding `inputs` (name -> content)."""
    files = {**BASE, "in/": Dir(), **{"in/" + n: c for n, c in (inputs or {}).items()}}
    more.setdefault("timeout", SMALL_TIMEOUT)
    return Case(name, args=RUN_IN + list(args), files={**files, **more.pop("files", {})}, **more)


def chmod(relative, mode):
    return lambda root: os.chmod(root / relative, mode)


def symlink(relative, target):
    return lambda root: os.symlink(target, root / relative)


def write_file(relative, *pieces):
    """A setup step that writes the pieces (bytes, or (bytes, count) for a
    repeated run) without holding the whole file in memory."""
    def setup(root):
        with open(root / relative, "wb") as out:
            for piece in pieces:
                if isinstance(piece, tuple):
                    data, count = piece
                    chunk = data * max(1, (1 << 20) // len(data))
                    per_chunk = len(chunk) // len(data)
                    for _ in range(count // per_chunk):
                        out.write(chunk)
                    out.write(data * (count % per_chunk))
                else:
                    out.write(piece)
    return setup


def file_equals(relative, make_want):
    """A check that the file holds exactly what `make_want()` gives, reported
    briefly; the expectation is made only when the case runs."""
    def check(root, _stdout):
        if not (root / relative).is_file():
            return [f"{relative}: missing"]
        got, want = (root / relative).read_bytes(), make_want()
        if got == want:
            return []
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                  min(len(got), len(want)))
        return [f"{relative}: {len(got)} bytes, want {len(want)}; first difference at byte {at}: "
                f"got {got[at:at + 40]!r}, want {want[at:at + 40]!r}"]
    return check


def make_char_device(relative):
    def setup(root):
        try:
            os.mknod(root / relative, 0o644 | stat.S_IFCHR, os.makedev(1, 3))  # as /dev/null
        except PermissionError:  # not root: the device itself, through a link
            os.symlink("/dev/null", root / relative)
    return setup


# --- A 200 MB value: one quoted field of 200,000 lines with commas and quotes.
BIG_UNIT = b"0123456789" * 100 + b',""\n'
BIG_COUNT = 200_000


def big_value_report():
    return b'1.00,"' + BIG_UNIT * BIG_COUNT + b'"\n'


# --- A 100 MB line: a header row of 11 million fields, the column first.
WIDE_FIELDS = 11_111_111


# --- Five million distinct values in one file, ten of them in a second.
MANY = 5_000_000


def write_many_values(root):
    step = 7919  # prime, so i * step covers every value once, out of order
    with open(root / "in/a.csv", "wb") as out:
        out.write(b"Path\n")
        out.write(b"".join(b"%07d\n" % (i * step % MANY) for i in range(MANY)))
    (root / "in/b.csv").write_bytes(b"Path\n" + b"".join(b"%07d\n" % i for i in range(10)))


def many_values_report():
    return (b"".join(b"1.00,%07d\n" % i for i in range(10))
            + b"".join(b"0.50,%07d\n" % i for i in range(10, MANY)))


# --- 20,000 files in one directory; every 5000th is empty.
FILES = 20_000


def write_many_files(root):
    for i in range(FILES):
        content = b"" if i % 5000 == 4999 else b"Path\nall\nv%d\n" % (i % 8)
        (root / "in" / f"f{i:05d}.csv").write_bytes(content)


# 2500 files per value v0..v7; the four empty ones would have held v7.
MANY_FILES_OUT = "[1.00 all]\n" + "".join(f"[0.13 v{k}]\n" for k in range(7)) + "[0.12 v7]\n"
MANY_FILES_LOG = log(*[f"Error processing file {native(f'in/f{i:05d}.csv')}: CSV file is empty\n"
                       for i in range(4999, FILES, 5000)])

# Names as the file system holds them; str with surrogate escapes for bytes
# that are not UTF-8, as os.fsdecode gives them.
ODD_DIR = os.fsdecode(b"in\n\xff\\d")
ODD_OUT = os.fsdecode(b"out\n\xfe.csv")

# A full disk; Wine maps the device for the Windows program too.
WRITE_FULL = failed("write", native("/dev/full"), Reason.DISK_FULL)

# A small page: each value lands in an attribute and in text.
PAGE = ('<!doctype html><meta charset="utf-8"><ul>'
        '{{#rows}}<li title="{{1}}">{{0}} {{1}}</li>{{/rows}}</ul>\n')
PAGE_OF_X = '<!doctype html><meta charset="utf-8"><ul><li title="x">1.00 x</li></ul>\n'

CASES = [
    # --- Bytes that are not text.
    in_dir("NUL bytes and invalid UTF-8 are ordinary data",
           {"a.csv": b"\xffP,n\n\x00,1\na\x00b,2\n\xff\xfe,3\n\xc3(,4\n\x00,5\n",
            "b.csv": b"\xffP\x00,n\n\x00,1\n"},
           args=["-header", b"\xffP"],
           stdout=b"[1.00 \x00]\n[1.00 a\x00b]\n[1.00 \xc3(]\n[1.00 \xff\xfe]\n",
           stderr=log(b"Error processing file in/b.csv: The header \xffP was not found in the CSV "
                      b"file\n"), only="linux"),

    # --- Huge inputs, made at run time.
    in_dir("a 200 MB quoted value spanning 200,000 lines", args=["-o", "csv", "-f", "out.csv"],
           setup=write_file("in/big.csv", b'Path\n"', (BIG_UNIT, BIG_COUNT), b'"\n'),
           check=file_equals("out.csv", big_value_report), timeout=BIG_TIMEOUT),
    in_dir("a 100 MB line of 11 million fields",
           setup=write_file("in/wide.csv", b"Path", (b",abcdefgh", WIDE_FIELDS), b"\n",
                            b"x", (b",", WIDE_FIELDS), b"\n"),
           stdout="[1.00 x]\n", timeout=BIG_TIMEOUT),
    in_dir("five million distinct values", args=["-o", "csv", "-f", "out.csv"],
           setup=write_many_values, check=file_equals("out.csv", many_values_report),
           timeout=BIG_TIMEOUT),
    in_dir("20,000 files in one directory", setup=write_many_files,
           stdout=MANY_FILES_OUT, stderr=MANY_FILES_LOG, timeout=BIG_TIMEOUT),

    # --- Names that hold a line feed, a backslash or bytes that are not UTF-8.
    Case("names with a line feed, a backslash and non-UTF-8 bytes",
         args=["-d", os.fsencode(ODD_DIR), "-b", b"base\n\xfe"],
         files={os.fsdecode(b"base\n\xfe"): "never read",
                ODD_DIR + "/a\\b.csv": "Path\nback\\slash\n",
                ODD_DIR + "/l\nf.csv": "",
                ODD_DIR + "/" + os.fsdecode(b"\xff\xfe.csv"): b"Path\n\xff\n"},
         stdout=b"[0.50 back\\slash]\n[0.50 \xff]\n",
         stderr=log(b"Error processing file in\n\xff\\d/l\nf.csv: CSV file is empty\n"),
         timeout=SMALL_TIMEOUT, only="linux"),
    in_dir("output path with a line feed and a non-UTF-8 byte", {"a.csv": "Path\nx\n"},
           args=["-o", "csv", "-f", os.fsencode(ODD_OUT)], want_files={ODD_OUT: "1.00,x\n"}, only="linux"),

    # --- Entries that are no regular files must not block the run.
    in_dir("FIFO without writer named x.csv", {"a.csv": "Path\nv\n"},
           setup=lambda root: os.mkfifo(root / "in/x.csv"), stdout="[1.00 v]\n",
           stderr=log("Error processing file in/x.csv: CSV file is empty\n"), only="linux"),
    in_dir("character device named x.csv", {"a.csv": "Path\nv\n"},
           setup=make_char_device("in/x.csv"), stdout="[1.00 v]\n",
           stderr=log("Error processing file in/x.csv: CSV file is empty\n"), only="linux"),
    in_dir("dangling link and link loop as entries", {"a.csv": "Path\nv\n"},
           setup=lambda root: (symlink("in/x.csv", "nowhere.csv")(root),
                               symlink("in/y.csv", "y.csv")(root)),
           stdout="[1.00 v]\n",
           stderr=log("Error reading file in/x.csv: open in/x.csv: no such file or directory\n",
                      "Error reading file in/y.csv: open in/y.csv: too many levels of symbolic "
                      "links\n"), only="linux"),
    Case("symbolic link loop as -d", args=["-d", "loop", "-b", "base.txt"], files=BASE,
         setup=symlink("loop", "loop"), stderr=log("open loop: too many levels of symbolic links"),
         exit=1, timeout=SMALL_TIMEOUT, only="linux"),

    # --- Refused access, as an unprivileged user.
    in_dir("unreadable file is left out", {"a.csv": "Path\nx\n", "b.csv": "Path\ny\n"},
           setup=chmod("in/a.csv", 0), unprivileged=True, stdout="[1.00 y]\n",
           stderr=log("Error reading file in/a.csv: open in/a.csv: permission denied\n"), only="linux"),
    *[in_dir(f"directory that cannot be listed, mode {mode:o}", {"a.csv": "Path\nx\n"},
             setup=chmod("in", mode), unprivileged=True,
             stderr=log("open in: permission denied"), exit=1, only="linux")
      for mode in [0o000, 0o300]],
    in_dir("directory listed but not searchable", {"a.csv": "Path\nx\n"},
           setup=chmod("in", 0o444), unprivileged=True,
           stderr=log("Error reading file in/a.csv: open in/a.csv: permission denied\n"), only="linux"),
    Case("baseline behind a locked directory is present",
         args=["-d", "in", "-b", "locked/base.txt"],
         files={"locked/base.txt": "x", "in/a.csv": "Path\nx\n"}, setup=chmod("locked", 0),
         unprivileged=True, stdout="[1.00 x]\n", timeout=SMALL_TIMEOUT, only="linux"),
    in_dir("read-only output file is kept", {"a.csv": "Path\nx\n"},
           args=["-o", "csv", "-f", "out.csv"], stdin="y\n", files={"out.csv": "old report\n"},
           setup=chmod("out.csv", 0o444), unprivileged=True, stdout=QUESTION,
           stderr=log("Failed to create output file out.csv: open out.csv: permission denied"),
           exit=1, want_files={"out.csv": "old report\n"}, only="linux"),
    in_dir("output in a read-only directory", {"a.csv": "Path\nx\n"},
           args=["-o", "csv", "-f", "ro/out.csv"], files={"ro/": Dir()}, setup=chmod("ro", 0o555),
           unprivileged=True,
           stderr=log("Failed to create output file ro/out.csv: "
                      "open ro/out.csv: permission denied"),
           exit=1, want_files={"ro/out.csv": None}, only="linux"),
    in_dir("unreadable template keeps the old page", {"a.csv": "Path\nx\n"},
           args=["-o", "html", "-f", "out.csv"], stdin="y\n",
           files={"out.csv": "old page\n", "templates/baseline.html": PAGE},
           # Writable, so that emptying it before the template is read would show.
           setup=lambda root: (chmod("out.csv", 0o666)(root),
                               chmod("templates/baseline.html", 0)(root)),
           unprivileged=True, stdout=QUESTION,
           stderr=log("Failed to parse template file: open templates/baseline.html: "
                      "permission denied"),
           exit=1, want_files={"out.csv": "old page\n"}, only="linux"),

    # --- A full disk.
    *[in_dir(f"CSV report to /dev/full, {size}", {"a.csv": "Path\n" + values},
             args=["-o", "csv", "-f", "/dev/full"], stdin="y\n",
             stdout="Output file /dev/full already exists. Overwrite? (y/n) ",
             stderr=log("Failed to write record to CSV: " + WRITE_FULL),
             exit=1)
      for size, values in [("failing at the final flush", "x\n"),
                           ("failing while writing records",
                            "".join(f"value{i:05d}\n" for i in range(2000)))]],
    in_dir("console report to /dev/full", {"a.csv": "Path\nx\n"}, stdout_file="/dev/full",
           stdout=None,
           stderr=log("Failed to write results: "
                      + failed("write", "/dev/stdout", Reason.DISK_FULL)),
           exit=1),
    in_dir("HTML report to /dev/full", {"a.csv": "Path\nx\n"},
           args=["-o", "html", "-f", "/dev/full"], stdin="y\n",
           files={"templates/baseline.html": PAGE},
           stdout="Output file /dev/full already exists. Overwrite? (y/n) ",
           stderr=log("Failed to execute template: " + WRITE_FULL),
           exit=1),

    # --- Standard output closed, or a pipe that nobody reads.
    in_dir("console report with standard output closed", {"a.csv": "Path\nx\n"},
           stdout_file=Closed, stdout=None,
           stderr=log("Failed to write results: write /dev/stdout: bad file descriptor"), exit=1, only="linux"),
    in_dir("CSV report with standard output closed", {"a.csv": "Path\nx\n"},
           args=["-o", "csv", "-f", "out.csv"], stdin="y\n", files={"out.csv": "old\n"},
           stdout_file=Closed, stdout=None, want_files={"out.csv": "1.00,x\n"}),
    in_dir("HTML report with standard output closed", {"a.csv": "Path\nx\n"},
           args=["-o", "html", "-f", "out.html"], files={"templates/baseline.html": PAGE},
           stdout_file=Closed, stdout=None,
           want_files={"out.html": PAGE_OF_X}),
    in_dir("console report into a pipe closed early",
           {"a.csv": "Path\n" + "".join(f"v{i}\n" for i in range(5000))},
           stdout_file=BrokenPipe, stdout=None, exit="SIGPIPE"),
    # Only the console report's reader going away ends the run; every other
    # write to a closed pipe fails unnoticed and the run goes on.
    in_dir("question into a pipe closed early: the answer still decides", {"a.csv": "Path\nx\n"},
           args=["-o", "csv", "-f", "out.csv"], stdin="y\n", files={"out.csv": "old\n"},
           stdout_file=BrokenPipe, stdout=None, want_files={"out.csv": "1.00,x\n"}),
    in_dir("HTML success line into a closed pipe", {"a.csv": "Path\nx\n"},
           args=["-o", "html", "-f", "out.html"], files={"templates/baseline.html": PAGE},
           stdout_file=BrokenPipe, stdout=None, want_files={"out.html": PAGE_OF_X}),
    in_dir("CSV report, 2>&1 into a closed pipe: log line lost, report written",
           {"a.csv": "Path\nx\n", "b.csv": "Name\nx\n"}, args=["-o", "csv", "-f", "report.csv"],
           stdout_file=BrokenPipe, stderr_file=BrokenPipe, stdout=None, stderr=None,
           want_files={"report.csv": "1.00,x\n"}),
    in_dir("console report, 2>&1 into a closed pipe: ends quietly after the log line",
           {"a.csv": "Path\nx\n", "b.csv": "Name\nx\n"},
           stdout_file=BrokenPipe, stderr_file=BrokenPipe, stdout=None, stderr=None,
           exit="SIGPIPE"),
    Case("first-step message into a closed pipe", args=["-d", "nodir"],
         stdout_file=BrokenPipe, stdout=None),
    Case("usage text into a closed pipe", args=["-x"], stderr_file=BrokenPipe, stderr=None,
         exit=2),

    # --- Standard input closed when the question is asked.
    in_dir("standard input and output closed at the question", {"a.csv": "Path\nx\n"},
           args=["-o", "csv", "-f", "out.csv"], files={"out.csv": "old\n"},
           stdin=Closed, stdout_file=Closed, stdout=None,
           stderr=log("Failed to read user input: EOF"), want_files={"out.csv": "old\n"}, only="linux"),
]
