"""Command line, run sequence, directory comparison and console report."""

import os

from e2e_case import USAGE, Case, Closed, Dir, Reason, failed, log, native, opened_directory

# A baseline path that is present; it is never read.
BASE = {"base.txt": "never read\n"}
RUN_IN = ["-d", "in", "-b", "base.txt"]
QUESTION = "Output file old.txt already exists. Overwrite? (y/n) "


def ranking(name, inputs, stdout=b"", stderr=b"", args=(), **more):
    """Compares the files `inputs` (name -> content) of the directory "in"."""
    files = {**BASE, "in/": Dir(), **{"in/" + n: c for n, c in inputs.items()}}
    return Case(name, args=RUN_IN + list(args), files=files, stdout=stdout, stderr=stderr, **more)


def answered(name, stdin, went_on, stderr=b"", **more):
    """An existing output path, so the question is asked and `stdin` answers;
    a CSV report of one input file goes there, so the file's content shows
    whether the run went on (the report) or stopped (as it was)."""
    return Case(name, args=["-b", "base.txt", "-f", "old.txt", "-o", "csv"], stdin=stdin,
                files={**BASE, "old.txt": "keep", "a.csv": "Path\nx\n"},
                want_files={"old.txt": "1.00,x\n" if went_on else "keep"},
                stdout=QUESTION, stderr=stderr, **more)


# Eight files: the value in k of them gets k/8, ties of the eighths round to even.
EIGHTHS = {f"f{i}.csv": "Path,Size\nall,1\n"
           + ("seven,1\n" if i <= 7 else "")
           + ("five,2\n" if i <= 5 else "")
           + ("three,3\nthree,3\n" if i <= 3 else "")
           + ("one,4\n" if i == 1 else "") for i in range(1, 9)}

# Equal shares in byte order of the values, wherever they first differ. The
# values are written in reverse order; the expected order is Python's, which
# compares bytes as unsigned, shorter first on a common prefix.
LONG = b"src/main/resources/"  # longer than a 16-byte head shared by all
TIES = [
    ("apart in bytes 9 to 16", [b"0123456789a", b"0123456789b"]),
    ("sharing their first 16 bytes or more", [LONG + b"a.conf", LONG + b"b.conf", LONG + b"b.cong"]),
    ("apart only in the last byte", [b"a1", b"a2", LONG + b"app1", LONG + b"app2"]),
    ("prefixes of each other", [b"ab", b"abc", LONG, LONG + b"a", LONG + b"a/b"]),
    ("a zero byte after a prefix", [b"ab", b"ab\0", LONG + b"a", LONG + b"a\0"]),
    ("bytes above 0x7F", [b"z", b"\x80", b"\xff", LONG + b"z", LONG + b"\xc3\xa9", LONG + b"\xff"]),
]


def tie_case(name, values):
    ordered = sorted(values)
    return ranking(f"equal shares in byte order: {name}",
                   {"a.csv": b"Path\n" + b"".join(v + b"\n" for v in reversed(ordered))},
                   stdout=b"".join(b"[1.00 " + v + b"]\n" for v in ordered))


CASES = [
    # --- The flag parser: messages and usage on standard error.
    Case("no arguments", stdout="Baseline file is required"),
    *[Case(f"help request {flag}", args=[flag, "-b"], stderr=USAGE)
      for flag in ["-h", "--h", "-help", "--help", "-h=x", "--help="]],
    Case("undefined flag", args=["-x", "-b", "base.txt"], files=BASE,
         stderr="flag provided but not defined: -x\n" + USAGE, exit=2),
    Case("undefined flag, two dashes and value", args=["--nope=1=2"],
         stderr="flag provided but not defined: -nope\n" + USAGE, exit=2),
    Case("flag names are case-sensitive", args=["-B", "base.txt"],
         stderr="flag provided but not defined: -B\n" + USAGE, exit=2),
    Case("flag needs an argument", args=["-b", "base.txt", "-d"], files=BASE,
         stderr="flag needs an argument: -d\n" + USAGE, exit=2),
    Case("three dashes", args=["---b", "base.txt"],
         stderr="bad flag syntax: ---b\n" + USAGE, exit=2),
    Case("dash and equals sign", args=["-=x"], stderr="bad flag syntax: -=x\n" + USAGE, exit=2),
    Case("parser failure comes before every test", args=["-d", "missing", "-x"],
         stderr="flag provided but not defined: -x\n" + USAGE, exit=2),

    # --- The tests of the run sequence, in their order; plain messages without newline.
    Case("missing directory wins over empty baseline", args=["-d", "nope"],
         stdout="Directory nope does not exist"),
    Case("empty directory value", args=["-d=", "-b", "base.txt"], files=BASE,
         stdout="Directory  does not exist"),
    Case("-d takes -b as its value", args=["-d", "-b", "base.txt"], files=BASE,
         stdout="Directory -b does not exist"),
    Case("directory through a file is missing", args=["-d", "base.txt/x", "-b", "base.txt"],
         files=BASE, stdout="Directory base.txt/x does not exist"),
    Case("baseline missing", args=["-b", "nope.csv"], stdout="Baseline file nope.csv does not exist"),
    Case("baseline empty after =", args=["--b="], stdout="Baseline file is required"),
    Case("plain word stops parsing", args=["word", "-b", "base.txt"], files=BASE,
         stdout="Baseline file is required"),
    Case("last flag wins", args=["-b", "base.txt", "--b=gone.csv"], files=BASE,
         stdout="Baseline file gone.csv does not exist"),
    Case("baseline value kept byte for byte", args=["-b", " base.txt"], files=BASE,
         stdout="Baseline file  base.txt does not exist"),
    Case("baseline is a directory", args=["-b", "sub", "-d", "sub"],
         files={"sub/a.csv": "Path\nx\n"}, stdout="[1.00 x]\n"),
    Case("dangling symbolic link as baseline is missing", args=["-b", "link"],
         setup=lambda d: (d / "link").symlink_to("nowhere"), only="linux",
         stdout="Baseline file link does not exist"),
    Case("symbolic link loop as baseline is present", args=["-b", "loop", "-d", "sub"],
         files={"sub/a.csv": "Path\nx\n"}, setup=lambda d: (d / "loop").symlink_to("loop"),
         only="linux",
         stdout="[1.00 x]\n"),
    ranking("arguments after -- are ignored", {"a.csv": "Path\nx\n"},
            args=["--", "-o", "csv"], stdout="[1.00 x]\n", want_files={"output.csv": None}),

    # --- The overwrite question, for every format, and its answer.
    answered("answer n", "n\n", went_on=False),
    answered("answer Y", "Y\n", went_on=False),
    answered("answer yes", "yes\n", went_on=False),
    answered("answer with a second word", "y n\n", went_on=False,
             stderr=log("Failed to read user input: expected newline")),
    answered("empty answer line", "\r\n", went_on=False,
             stderr=log("Failed to read user input: unexpected newline")),
    answered("end of input before an answer", "", went_on=False,
             stderr=log("Failed to read user input: EOF")),
    # Wine hands a descriptor closed before the start to files of its own; a
    # Windows program meets a closed stream as an empty handle (unit tests).
    answered("closed standard input", Closed, went_on=False,
             stderr=log("Failed to read user input: EOF"), only="linux"),
    *[answered(f"answer y as {stdin!r}", stdin, went_on=True)
      for stdin in ["y\n", " y \r\n", "y", "\u3000y\u00a0\n"]],
    Case("answer y, console report leaves the file alone",
         args=["-b", "base.txt", "-f", "old.txt"], stdin="y\n",
         files={**BASE, "old.txt": "keep", "a.csv": "Path\nx\n"},
         stdout=QUESTION + "[1.00 x]\n", want_files={"old.txt": "keep"}),
    *[Case(f"answer n keeps the file for -o {fmt}", args=["-b", "base.txt", "-o", fmt],
           stdin="n\n", files={**BASE, "output.csv": "keep"},
           stdout="Output file output.csv already exists. Overwrite? (y/n) ",
           want_files={"output.csv": "keep"})
      for fmt in ["csv", "html", "nonsense"]],
    Case("question for a directory as output path", args=["-b", "base.txt", "-f", "sub"],
         stdin="n\n", files={**BASE, "sub/": Dir()},
         stdout="Output file sub already exists. Overwrite? (y/n) "),
    Case("empty output path asks nothing", args=["-b", "base.txt", "-f="],
         files={**BASE, "a.csv": "Path\nx\n"}, stdout="[1.00 x]\n"),
    # The system resolves "l/.." through the link, the cleaned path is "out.csv".
    Case("question when the path as typed exists, though the cleaned one does not",
         args=["-b", "base.txt", "-o", "csv", "-f", "l/../out.csv"], stdin="n\n",
         files={**BASE, "a.csv": "Path\nx\n", "d/sub/": Dir(), "d/out.csv": "keep"},
         setup=lambda d: (d / "l").symlink_to("d/sub"),
         stdout="Output file l/../out.csv already exists. Overwrite? (y/n) ",
         want_files={"d/out.csv": "keep", "out.csv": None}, only="linux"),

    # --- Unknown formats fail only after the question and the whole comparison.
    Case("unknown format CSV", args=["-b", "base.txt", "-o", "CSV", "-f", "old.txt"],
         stdin="y\n", files={**BASE, "old.txt": "keep", "a.csv": "Name\nx\n", "b.csv": "Path\nx\n"},
         stdout=QUESTION, want_files={"old.txt": "keep"}, exit=1,
         stderr=log("Error processing file a.csv: The header Path was not found in the CSV file\n",
                    "Unknown output format: CSV")),
    ranking("empty format", {}, args=["-o="], stderr=log("Unknown output format: "), exit=1),

    # --- Ranking and the console lines.
    ranking("shares of eight files", {**EIGHTHS, "f9.csv": "Name\nall\n"},
            stdout="[1.00 all]\n[0.88 seven]\n[0.62 five]\n[0.38 three]\n[0.12 one]\n",
            stderr=log(f"Error processing file {native('in/f9.csv')}: "
                       "The header Path was not found in the CSV file\n")),
    ranking("equal shares in byte order of the values",
            {"a.csv": "Path,n\nb,1\nB,1\na,1\n,1\nab,1\n"},
            stdout="[1.00 ]\n[1.00 B]\n[1.00 a]\n[1.00 ab]\n[1.00 b]\n"),
    *[tie_case(name, values) for name, values in TIES],
    ranking("values printed byte for byte",
            {"a.csv": 'Path,n\r\n" lead",1\r\n"one\r\ntwo",1\r\n"a,""b""",1\r\n'
                      "tab\tend ,1\r\n\xff[x],1\r\n".encode("latin-1")},
            stdout=b'[1.00  lead]\n[1.00 a,"b"]\n[1.00 one\ntwo]\n[1.00 tab\tend ]\n'
                   b"[1.00 \xff[x]]\n"),
    ranking("a file with only its header row counts", {"a.csv": "Path\nx\n", "b.csv": "Path\n"},
            stdout="[0.50 x]\n"),
    ranking("quoted and unquoted cells are the same value",
            {"a.csv": 'Path\n"x"\n', "b.csv": "n,Path,Path\n1,x,y\n"}, stdout="[1.00 x]\n"),
    ranking("no CSV file gives no line", {"notes.txt": "Path\nx\n", "a.CSV": "Path\nx\n"}),
    ranking("empty column name matches an empty header field", {"a.csv": "a,,b\n1,2,3\n"},
            args=["-header="], stdout="[1.00 2]\n"),
    ranking("column name as typed", {"a.csv": "Path,path,Name \n1,2,3\n"},
            args=["-header", "Name "], stdout="[1.00 3]\n"),

    # --- Files left out, logged in byte order of their names.
    ranking("files left out are logged in name order", {
        ".csv": "Path\nz\n",
        "good.csv": "\n\nPath\nz\n",
        "notes.txt": "not read",
        "upper.CSV": "Path\n\"",
        "B_bare.csv": 'Path,n\na,b"c\n',
        "a_quote.csv": 'Path,n\n"x"y,1\n',
        "b_quote_two_lines.csv": 'Path,n\n1,"x\ny"z\n',
        "c_count.csv": "Path,n\nx,1\ny\n",
        "d_empty.csv": "",
        "e_blank_lines.csv": "\n\r\n\n",
        "f_no_column.csv": "path, Path,Path \nx,y,z\n",
        "g_open_quote.csv": 'Path\n"abc\n',
        "h_bom.csv": '\ufeff"Path"\nx\n',
        "i_dir.csv/": Dir(),
    }, stdout="[1.00 z]\n", stderr=log(*[f"Error {what} file {native('in/' + name)}: {text}\n" for what, name, text in [
        ("reading", "B_bare.csv", 'parse error on line 2, column 4: bare " in non-quoted-field'),
        ("reading", "a_quote.csv",
         'parse error on line 2, column 3: extraneous or missing " in quoted-field'),
        ("reading", "b_quote_two_lines.csv", 'record on line 2; parse error on line 3, column 2: '
         'extraneous or missing " in quoted-field'),
        ("reading", "c_count.csv", "record on line 3: wrong number of fields"),
        ("processing", "d_empty.csv", "CSV file is empty"),
        ("processing", "e_blank_lines.csv", "CSV file is empty"),
        ("processing", "f_no_column.csv", "The header Path was not found in the CSV file"),
        ("reading", "g_open_quote.csv",
         'parse error on line 2, column 6: extraneous or missing " in quoted-field'),
        ("reading", "h_bom.csv", 'parse error on line 1, column 4: bare " in non-quoted-field'),
        ("reading", "i_dir.csv", opened_directory(native("in/i_dir.csv"))),
    ]])),
    ranking("a FIFO without writer reads as empty", {},
            setup=lambda d: os.mkfifo(d / "in" / "pipe.csv"), only="linux",
            stderr=log("Error processing file in/pipe.csv: CSV file is empty\n")),
    *[Case(f"entry path for -d {directory!r}", args=["-b", "base.txt", "-d", directory],
           files={**BASE, "sub/a.csv": "", "a.csv": ""},
           stderr=log(f"Error processing file {native(shown)}: CSV file is empty\n"))
      for directory, shown in [("sub", "sub/a.csv"), ("sub/", "sub/a.csv"),
                               ("./sub//", "sub/a.csv"), ("sub/../sub", "sub/a.csv"),
                               (".", "a.csv"), ("./", "a.csv")]],
    Case("entry path for the default directory", args=["-b", "base.txt"],
         files={**BASE, "a.csv": ""}, stderr=log("Error processing file a.csv: CSV file is empty\n")),
    Case("directory that cannot be listed", args=["-d", "base.txt", "-b", "base.txt"], files=BASE,
         stderr=log(failed("open", "base.txt", Reason.NOT_DIRECTORY)), exit=1),

    # --- Standard output whose reader has gone: the run ends quietly.
    Case("closed pipe on standard output", args=["-b", "base.txt", "-f", "old.txt"], stdin="y\n",
         files={**BASE, "old.txt": "", "a.csv": "Path\nx\n"}, stdout_limit=1, stdout="O",
         exit="SIGPIPE"),
]
