"""A report replaces the earlier one only when it is whole: failed writes,
the file-size limit, signals and a lack of memory leave the earlier report
byte for byte as it was and no other file beside it. Where a rename cannot
serve (a device, a file with other names, a folder that may not be written)
the report is written in place. The progress line keeps the overwrite
question whole and goes when a signal ends the run."""

import os
import re
import signal
import stat

from cases_terminal import FULL_LINE, SLOW_ROWS, follow_terminal, slow_fifo
from e2e_case import Case, Dir, Signal, Terminal, failed, log, source_file

BASE = {"base.txt": "never read\n"}
OLD = b"1.00,the earlier report\n"
TEMPLATE = source_file("templates/baseline.html")
QUESTION = "Output file out.csv already exists. Overwrite? (y/n) "
# The rows that use it run on Linux only (see below).
TOO_LARGE = {"linux": "file too large", "windows": "file too large"}
FAILED = {"csv": "Failed to write record to CSV: ", "html": "Failed to execute template: "}

# Some 16 KB of report in either format: well past the limit below.
SOME_VALUES = {"a.csv": "Path\n" + "".join(f"value number {i}\n" for i in range(1000))}
FILE_SIZE_LIMIT = 4096

# Enough values that writing the report and flushing it to the disk take a
# while: the signal comes once the temporary file exists, before the rename.
MANY = 1_000_000


def write_many_values(root):
    (root / "in/a.csv").write_bytes(b"Path\n" + b"".join(b"v%07d\n" % i for i in range(MANY)))


def temporary_file_exists(root, _shown):
    return any(name.startswith(".csvshare-") for name in os.listdir(root))


def only_names(*names, folder="."):
    """A check that `folder` holds exactly `names`: no temporary file left."""
    def check(root, _stdout):
        held = sorted(os.listdir(root / folder))
        return [] if held == sorted(names) else [f"{folder} holds {held}, want {sorted(names)}"]
    return check


def checks(*all_checks):
    return lambda root, stdout: [p for c in all_checks for p in c(root, stdout)]


def report(name, report_format, inputs=None, old=OLD, **more):
    """`-o report_format -f out.csv` over the directory "in"; out.csv holds
    `old` beforehand (None: no out.csv), so the question is asked."""
    files = {**BASE, "in/": Dir(), **{"in/" + n: c for n, c in (inputs or {}).items()},
             **({"templates/baseline.html": TEMPLATE} if report_format == "html" else {}),
             **({"out.csv": old} if old is not None else {}), **more.pop("files", {})}
    if old is not None:
        more = {"stdin": "y\n", "stdout": QUESTION, **more}
    return Case(name, args=["-d", "in", "-b", "base.txt", "-o", report_format, "-f", "out.csv"],
                files=files, **more)


def kept_whole(name, report_format, inputs, **more):
    """A run that ends before the report is whole: the earlier one stays."""
    names = ["base.txt", "in", "out.csv"] + (["templates"] if report_format == "html" else [])
    return report(name, report_format, inputs, want_files={"out.csv": OLD},
                  check=only_names(*names), **more)


def mode_is(relative, mode):
    def check(root, _stdout):
        got = stat.S_IMODE(os.stat(root / relative).st_mode)
        return [] if got == mode else [f"{relative}: mode {got:o}, want {mode:o}"]
    return check


def links_to(relative, target):
    def check(root, _stdout):
        got = os.readlink(root / relative) if os.path.islink(root / relative) else None
        return [] if got == target else [f"{relative}: links to {got}, want {target}"]
    return check


def sparse_template(root):
    """A template of a gigabyte that takes no room on the disk: reading it
    asks for more memory than any limit below allows."""
    with open(root / "templates/baseline.html", "r+b") as template:
        template.truncate(1 << 30)


def dev_null_is_the_device(_root, _stdout):
    left = [n for n in os.listdir("/dev") if n.startswith(".csvshare-")]
    is_device = stat.S_ISCHR(os.stat("/dev/null").st_mode)
    return ([] if is_device else ["/dev/null is no device any more"]) + \
        ([f"left in /dev: {left}"] if left else [])


def same_file(a, b):
    def check(root, _stdout):
        return [] if os.path.samefile(root / a, root / b) else [f"{a} and {b} are no longer one file"]
    return check


def with_mode(relative, mode):
    return lambda root: os.chmod(root / relative, mode)


# --- The terminal: a screen as the user sees it at the end.

STAMP = re.compile(rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")
ZERO_STAMP = b"0000/00/00 00:00:00 "


def screen(shown, columns):
    """The rows a terminal `columns` wide shows after receiving `shown` (a
    line feed also returns the carriage, as a terminal's output processing
    does), log times zeroed, trailing blanks dropped."""
    rows, row, column = [[]], 0, 0
    for character in STAMP.sub(ZERO_STAMP, shown).decode("utf-8", "replace"):
        if character == "\n":
            row, column = row + 1, 0
        elif character == "\r":
            column = 0
        elif character == "\b":
            column = max(0, column - 1)
        else:
            if column == columns:
                row, column = row + 1, 0
            while len(rows) <= row:
                rows.append([])
            line = rows[row]
            line.extend(" " * (column + 1 - len(line)))
            line[column] = character
            column += 1
        while len(rows) <= row:
            rows.append([])
    text = ["".join(r).rstrip() for r in rows]
    while text and not text[-1]:
        text.pop()
    return text


def screen_check(want, columns, drawn_after=None):
    """The finished screen is that of `want`, the bytes of the same run
    without a progress line; when `drawn_after` is given, a progress line
    was drawn right after that text."""
    def check(_root, shown):
        problems = []
        if screen(shown, columns) != screen(want, columns):
            problems.append(f"screen {screen(shown, columns)!r}, want {screen(want, columns)!r}")
        if drawn_after is not None and not re.search(re.escape(drawn_after) + FULL_LINE, shown):
            problems.append(f"no progress line drawn after {drawn_after!r} in {shown!r}")
        return problems
    return check


# The slow file first: the line is drawn while the question is the last text.
SLOW = {"base.txt": "never read\n", "in/": Dir(), "in/c_count.csv": "Path,Size\n/usr/0\n",
        "in/d.csv": "Path\n/usr/0\n", "out.csv": OLD}
SLOW_LOG = b"0000/00/00 00:00:00 Error reading file in/c_count.csv: record on line 2: " \
           b"wrong number of fields\n"
SLOW_REPORT = b"[1.00 /usr/0]\n" + b"".join(b"[0.50 " + r.rstrip() + b"]\n" for r in SLOW_ROWS[1:])


# Logged before the line is due: the line then starts a row of its own.
EARLY = {"in/a_quote.csv": 'Path\n"a"b\n'}
EARLY_LOG = b"0000/00/00 00:00:00 Error reading file in/a_quote.csv: parse error on line 2, " \
            b"column 3: extraneous or missing \" in quoted-field\n"


def progress_after_question(name, columns, inputs=None, logged=SLOW_LOG, **more):
    return Case(f"progress line after a piped answer: {name}, {columns} columns",
                args=["-d", "in", "-b", "base.txt", "-f", "out.csv"],
                files={**SLOW, **(inputs or {})}, stdin="y\n", setup=slow_fifo,
                terminal=Terminal(columns=columns), stdout=None,
                check=screen_check(QUESTION.encode() + logged + SLOW_REPORT, columns, **more),
                want_files={"out.csv": OLD}, timeout=60, only="linux")


def drawn_from_line_start(_root, shown):
    """The question went elsewhere: the line is drawn at the start of the
    terminal's line and erased by returning there."""
    text, drawings, problems = follow_terminal(shown, FULL_LINE, 80)
    if STAMP.sub(ZERO_STAMP, text) != SLOW_LOG:
        problems.append(f"without the progress line the terminal shows {text!r}")
    return problems + ([] if drawings else [f"no progress line in {shown!r}"])


def drawn_after_typed_answer(_root, shown):
    """The terminal echoed the answer and its line feed: the line is drawn
    from the start of the next line and erased by returning there."""
    text, drawings, problems = follow_terminal(shown, FULL_LINE, 100)
    want = QUESTION.encode() + b"y\n" + SLOW_LOG + SLOW_REPORT
    if STAMP.sub(ZERO_STAMP, text) != want:
        problems.append(f"without the progress line the terminal shows {text!r}")
    return problems + ([] if drawings else [f"no progress line in {shown!r}"])


def progress_signal(number):
    return Case(f"progress line erased by signal {number}", args=["-d", "in", "-b", "base.txt"],
                files={**SLOW, "in/a_quote.csv": 'Path\n"a"b\n'}, setup=slow_fifo,
                terminal=Terminal(), stdout=None,
                signal=Signal(number, lambda _root, shown: re.search(FULL_LINE, shown)),
                check=screen_check(b"0000/00/00 00:00:00 Error reading file in/a_quote.csv: "
                                   b"parse error on line 2, column 3: extraneous or missing \" "
                                   b"in quoted-field\n", 80),
                exit=-number, timeout=60, only="linux")


CASES = [
    # --- A write that fails midway: the file-size limit (SIGXFSZ ignored).
    # Linux only: Windows has no such limit, and under Wine its signal ends
    # the Wine process itself before the program could see a failed write.
    *[kept_whole(f"{f} report past the file-size limit keeps the earlier report", f, SOME_VALUES,
                 limits={"fsize": FILE_SIZE_LIMIT}, exit=1,
                 stderr=log(FAILED[f] + failed("write", "out.csv", TOO_LARGE)), only="linux")
      for f in ["csv", "html"]],
    report("new report past the file-size limit leaves no file", "csv", SOME_VALUES, old=None,
           limits={"fsize": FILE_SIZE_LIMIT}, exit=1,
           stderr=log(FAILED["csv"] + failed("write", "out.csv", TOO_LARGE)),
           check=only_names("base.txt", "in"), only="linux"),

    # --- Signals while the report is written: removed, and the shell sees the signal.
    # Linux only: Wine gives a program run by the tests no console that Ctrl-C
    # or Ctrl-Break could reach.
    *[kept_whole(f"{f} report ended by signal {number} keeps the earlier report", f, None,
                 setup=write_many_values, signal=Signal(number, temporary_file_exists),
                 exit=-number, only="linux", timeout=120)
      for f, number in [("csv", signal.SIGINT), ("csv", signal.SIGTERM), ("csv", signal.SIGHUP),
                        ("html", signal.SIGTERM)]],

    # --- No memory left: a word, and the earlier report stays.
    kept_whole("out of memory ends with a word and keeps the earlier report", "csv", None,
               setup=write_many_values, limits={"as": 48_000_000}, exit=1,
               stderr=log("Out of memory"), only="linux"),
    kept_whole("out of memory in a plain allocation (the template) ends the same way", "html",
               {"a.csv": "Path\nx\n"}, setup=sparse_template, limits={"as": 48_000_000},
               exit=1, stderr=log("Out of memory"), only="linux"),

    # --- Every descriptor is given back: the three streams, the earlier
    # report and the new one are all that replacing a report holds at once.
    report("replaced under a limit of five open descriptors", "csv",
           {"a.csv": "Path\nx\n", "b.csv": "Path\nx\n", "c.csv": "Path\ny\n"},
           limits={"nofile": 5}, want_files={"out.csv": "0.67,x\n0.33,y\n"},
           check=only_names("base.txt", "in", "out.csv"), only="linux"),
    # One fewer: no temporary file can be made, and only a folder that may
    # not be written lets the report be written in place.
    kept_whole("no descriptor left for the temporary file keeps the earlier report", "csv",
               {"a.csv": "Path\nx\n"}, limits={"nofile": 4}, exit=1,
               stderr=log("Failed to create output file out.csv: open out.csv: too many open files"),
               only="linux"),

    # --- What a replaced file keeps.
    report("replaced report keeps its mode", "csv", {"a.csv": "Path\nx\n"},
           setup=with_mode("out.csv", 0o640), want_files={"out.csv": "1.00,x\n"},
           check=checks(mode_is("out.csv", 0o640),
                        only_names("base.txt", "in", "out.csv")), only="linux"),
    report("a link at the path keeps pointing at the report it leads to", "csv",
           {"a.csv": "Path\nx\n"}, old=None, stdin="y\n", stdout=QUESTION,
           files={"keep/": Dir(), "keep/real.csv": OLD},
           setup=lambda root: os.symlink("keep/real.csv", root / "out.csv"),
           want_files={"keep/real.csv": "1.00,x\n"},
           check=checks(links_to("out.csv", "keep/real.csv"), only_names("real.csv", folder="keep")),
           only="linux"),

    # --- Where a rename cannot serve: written in place.
    Case("report to /dev/null is written in place", args=["-b", "base.txt", "-o", "csv",
                                                            "-f", "/dev/null"],
         files={**BASE, "a.csv": "Path\nx\n"}, stdin="y\n",
         stdout="Output file /dev/null already exists. Overwrite? (y/n) ",
         check=checks(dev_null_is_the_device, only_names("a.csv", "base.txt")), only="linux"),
    report("report with a second name is written in place", "csv", {"a.csv": "Path\nx\n"},
           setup=lambda root: os.link(root / "out.csv", root / "other.csv"),
           want_files={"out.csv": "1.00,x\n", "other.csv": "1.00,x\n"},
           check=same_file("out.csv", "other.csv"), only="linux"),
    Case("report in a folder that may not be written is written in place",
         args=["-b", "base.txt", "-o", "csv", "-f", "ro/out.csv"],
         files={**BASE, "a.csv": "Path\nx\n", "ro/": Dir(), "ro/out.csv": OLD},
         setup=lambda root: (os.chmod(root / "ro/out.csv", 0o666), os.chmod(root / "ro", 0o555)),
         unprivileged=True, stdin="y\n",
         stdout="Output file ro/out.csv already exists. Overwrite? (y/n) ",
         want_files={"ro/out.csv": "1.00,x\n"}, check=only_names("out.csv", folder="ro"),
         only="linux"),

    # --- The progress line.
    progress_after_question("drawn behind the question", 100, drawn_after=QUESTION.encode()),
    progress_after_question("no room behind the question", 60),
    progress_after_question("a log entry gives it a row of its own", 60, EARLY,
                            EARLY_LOG + SLOW_LOG, drawn_after=b"in quoted-field\n"),
    Case("progress line after a piped answer shown elsewhere: drawn from the line's start",
         args=["-d", "in", "-b", "base.txt", "-f", "out.csv"], files=SLOW, stdin="y\n",
         setup=slow_fifo, terminal=Terminal(stdout=False), stdout=None,
         check=drawn_from_line_start, want_files={"out.csv": OLD}, timeout=60, only="linux"),
    Case("progress line after an answer typed on the terminal: drawn from the line's start",
         args=["-d", "in", "-b", "base.txt", "-f", "out.csv"], files=SLOW, stdin="y\n",
         setup=slow_fifo, terminal=Terminal(columns=100, stdin=True), stdout=None,
         check=drawn_after_typed_answer, want_files={"out.csv": OLD}, timeout=60, only="linux"),
    progress_signal(signal.SIGINT),
    progress_signal(signal.SIGTERM),
]
