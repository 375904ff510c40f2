"""Windows paths: both separators, drive letters, share paths, names beyond
ASCII, paths beyond 260 characters. Run against the Windows binary only."""

import os

from e2e_case import Case, Dir, log

BASE = {"base.txt": "never read\n"}

# Five folders of 60 characters: the file paths pass 300 characters.
LONG_DIR = "/".join(f"{i}" * 60 for i in range(5))
LONG_DIR_SHOWN = LONG_DIR.replace("/", "\\")


def windows(name, args, files, **more):
    return Case(name, args=args, files={**BASE, **files}, only="windows", **more)


CASES = [
    # --- Separators: "\" and "/" both separate; joined and cleaned paths use "\".
    windows("backslashes and a doubled trailing separator", ["-b", "base.txt", "-d", ".\\data\\\\"],
            {"data/a.csv": "", "data/b.csv": "Path\nx\n"}, stdout="[1.00 x]\n",
            stderr=log("Error processing file data\\a.csv: CSV file is empty\n")),
    windows("mixed separators", ["-b", "base.txt", "-d", "data/sub\\"],
            {"data/sub/a.csv": ""},
            stderr=log("Error processing file data\\sub\\a.csv: CSV file is empty\n")),
    windows("a backslash in -f is a separator", ["-b", "base.txt", "-o", "csv", "-f", "out\\r.csv"],
            {"a.csv": "Path\nx\n", "out/": Dir()}, want_files={"out/r.csv": "1.00,x\n"}),
    windows("-f through ..\\ asks about the file it names",
            ["-b", "base.txt", "-d", "data", "-o", "csv", "-f", "data\\..\\report.csv"],
            {"data/a.csv": "Path\nx\n", "report.csv": "old\n"}, stdin="y\n",
            stdout="Output file data\\..\\report.csv already exists. Overwrite? (y/n) ",
            want_files={"report.csv": "1.00,x\n", "data/report.csv": None}),

    # --- Drive letters and share paths.
    windows("drive-relative paths", ["-b", "Z:base.txt", "-d", "Z:data", "-o", "csv", "-f", "Z:r.csv"],
            {"data/a.csv": "", "data/b.csv": "Path\nx\n"},
            stderr=log("Error processing file Z:data\\a.csv: CSV file is empty\n"),
            want_files={"r.csv": "1.00,x\n"}),
    windows("missing drive", ["-b", "base.txt", "-d", "Q:\\nowhere"], {},
            stdout="Directory Q:\\nowhere does not exist"),
    windows("missing share path", ["-b", "base.txt", "-d", "\\\\nosuchserver\\share\\data"], {},
            stdout="Directory \\\\nosuchserver\\share\\data does not exist"),

    # --- Names beyond ASCII, in arguments, listings, log lines and values.
    windows("names beyond ASCII are listed, compared and shown",
            ["-b", "base.txt", "-d", "données", "-header", "Pfad"],
            {"données/été.csv": "Pfad\nÄrger\n漢字\n", "données/😀.csv": "Pfad\n漢字\n",
             "données/ü.csv": ""},
            stdout="[1.00 漢字]\n[0.50 Ärger]\n",
            stderr=log("Error processing file données\\ü.csv: CSV file is empty\n")),
    windows("output path beyond ASCII", ["-b", "base.txt", "-o", "csv", "-f", "résultat.csv"],
            {"a.csv": "Path\nx\n"}, want_files={"résultat.csv": "1.00,x\n"}),

    # --- A report replaces the earlier one by a rename; the device NUL is written in place.
    windows("report replaces the earlier one and leaves nothing beside it",
            ["-b", "base.txt", "-d", "in", "-o", "csv", "-f", "out\\r.csv"],
            {"in/a.csv": "Path\nx\n", "out/r.csv": "an earlier and longer report\n"},
            stdin="y\n", stdout="Output file out\\r.csv already exists. Overwrite? (y/n) ",
            want_files={"out/r.csv": "1.00,x\n"},
            check=lambda root, _: [] if os.listdir(root / "out") == ["r.csv"]
            else [f"out holds {os.listdir(root / 'out')}"]),
    windows("report to NUL is written in place", ["-b", "base.txt", "-o", "csv", "-f", "NUL"],
            {"a.csv": "Path\nx\n"}, stdin="y\n",
            stdout="Output file NUL already exists. Overwrite? (y/n) ",
            check=lambda root, _: [] if sorted(os.listdir(root)) == ["a.csv", "base.txt"]
            else [f"left: {sorted(os.listdir(root))}"]),

    # --- Paths beyond the classic limit of 260 characters.
    windows("paths longer than 260 characters",
            ["-b", "base.txt", "-d", LONG_DIR, "-o", "csv", "-f", LONG_DIR + "/out.csv"],
            {LONG_DIR + "/a.csv": "Path\nx\n", LONG_DIR + "/b.csv": ""},
            stderr=log(f"Error processing file {LONG_DIR_SHOWN}\\b.csv: CSV file is empty\n"),
            want_files={LONG_DIR + "/out.csv": "1.00,x\n"}),
]
