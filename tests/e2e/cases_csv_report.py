"""The CSV report file and the output file creation; failed writes of the console report."""

from e2e_case import Case, Dir, Reason, failed, log, native

BASE = {"base.txt": "never read\n"}


def question(path):
    return f"Output file {path} already exists. Overwrite? (y/n) "


def report(name, args, inputs=None, **more):
    """Runs `-o csv` on the directory "in", which holds `inputs` (name -> content)."""
    files = {**BASE, "in/": Dir(), **{"in/" + n: c for n, c in (inputs or {}).items()},
             **more.pop("files", {})}
    return Case(name, args=["-d", "in", "-b", "base.txt", "-o", "csv"] + args, files=files, **more)


HOSTILE = {
    "a.csv": b'Path,n\nsrc/a.txt,1\n" lead",1\n"a,b",1\n"q""q",1\n"one\ntwo",1\n\\.,1\n'
             b'\\.x,1\n\xc2\xa0nb,1\n\xa0lone,1\nx ,1\n"cr\rin",1\n,1\n',
    "b.csv": "Path,n\nsrc/a.txt,2\n",
}
HOSTILE_REPORT = (b'1.00,src/a.txt\n0.50,\n0.50," lead"\n0.50,"\\."\n0.50,\\.x\n0.50,"a,b"\n'
                  b'0.50,"cr\rin"\n0.50,"one\ntwo"\n0.50,"q""q"\n0.50,x \n0.50,\xa0lone\n'
                  b'0.50,"\xc2\xa0nb"\n')

# Enough records that the first failed write comes while a record is written.
MANY = {"a.csv": "Path\n" + "".join(f"value number {i}\n" for i in range(1000))}

CASES = [
    report("csv report quotes what needs it and prints nothing", ["-f", "report.csv"], HOSTILE,
           want_files={"report.csv": HOSTILE_REPORT}),
    report("csv report to the default output path", [], {"a.csv": "Path\nx\n"},
           want_files={"output.csv": "1.00,x\n", "in/output.csv": None}),
    report("csv report of an empty ranking empties the file", ["-f", "old.csv"], stdin="y\n",
           files={"old.csv": "1.00,old\n"}, stdout=question("old.csv"),
           want_files={"old.csv": ""}),
    Case("csv report with default paths reads the previous report first",
         args=["-b", "base.txt", "-o", "csv"], stdin="y\n",
         files={**BASE, "a.csv": "Path\nx\n", "output.csv": "1.00,x\n"},
         stdout=question("output.csv"),
         stderr=log("Error processing file output.csv: "
                    "The header Path was not found in the CSV file\n"),
         want_files={"output.csv": "1.00,x\n"}),
    report("csv report path is cleaned", ["-f", "./out//sub/../report.csv"], {"a.csv": "Path\nx\n"},
           files={"out/sub/": Dir()}, want_files={"out/report.csv": "1.00,x\n"}),
    # Missing as typed, but the cleaned path that would be emptied is a file: asked all the same.
    *[report(f"csv report asks about the cleaned path, {path}, answer {answer.strip()}",
             ["-f", path], {"a.csv": "Path\nx\n"}, stdin=answer, files={"old.csv": "kept\n"},
             stdout=question(path), want_files={"old.csv": kept})
      for path in ["old.csv/", "nodir/../old.csv"]
      for answer, kept in [("n\n", "kept\n"), ("y\n", "1.00,x\n")]],

    # --- Creation failures: the path as typed, then the cleaned one in the reason.
    report("csv report into a missing directory", ["-f", "./nodir//out.csv"],
           {"a.csv": "Path\nx\n"}, exit=1, want_files={"nodir": None},
           stderr=log("Failed to create output file ./nodir//out.csv: "
                      + failed("open", native("nodir/out.csv"), Reason.NO_PATH))),
    report("csv report onto a directory", ["-f", "sub/"], {"a.csv": "Path\nx\n"}, stdin="y\n",
           files={"sub/": Dir()}, stdout=question("sub/"), exit=1,
           stderr=log("Failed to create output file sub/: "
                      + failed("open", "sub", Reason.IS_DIRECTORY))),
    report("csv report to an empty path", ["-f="], {"a.csv": "Path\nx\n"}, exit=1,
           stderr=log("Failed to create output file : " + failed("open", ".", Reason.IS_DIRECTORY))),

    # --- Failed writes end the run at the first one, with one log line.
    *[report(f"csv report to a full device, {size}", ["-f", "/dev/full"], inputs, stdin="y\n",
             stdout=question("/dev/full"), exit=1,
             stderr=log("Failed to write record to CSV: "
                        + failed("write", native("/dev/full"), Reason.DISK_FULL)))
      for size, inputs in [("short", {"a.csv": "Path\nx\n"}), ("long", MANY)]],
    Case("console report to a full device", args=["-d", "in", "-b", "base.txt"],
         files={**BASE, "in/a.csv": "Path\nx\n"}, stdout_file="/dev/full", stdout=None, exit=1,
         stderr=log("Failed to write results: "
                    + failed("write", "/dev/stdout", Reason.DISK_FULL))),
]
