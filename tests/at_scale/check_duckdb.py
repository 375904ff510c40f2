#!/usr/bin/env python3
"""Checks that the DuckDB query of docs/at-scale.md writes, byte for byte,
csvshare's CSV report: on examples/ and on a generated directory of valid
files with ties and odd values.

    check_duckdb.py --binary build/csvshare --duckdb build/duckdb

The --duckdb folder holds DuckDB's Node.js package (make test installs it
there with npm ci); without it the check is skipped (exit status 77).
"""

import argparse
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
SKIPPED = 77


def doc_query(doc):
    """The SQL block of the doc that writes the report."""
    blocks = re.findall(r"^```sql\n(.*?)^```", doc.read_text(encoding="utf-8"), re.M | re.S)
    queries = [b for b in blocks if "read_csv(" in b and b.lstrip().startswith("COPY")]
    if len(queries) != 1:
        raise SystemExit(f"{doc}: want one ```sql block with COPY and read_csv, found {len(queries)}")
    return queries[0]


# Values whose quoting, bytes or order a report can get wrong.
ODD_VALUES = [
    "a", "ab", "a b", "B", "b", "z", "e", "é", "日本", "😀", "Path", "#not a comment",
    " led by a blank", "\tled by a tab", "\u00a0led by a no-break space", "\u3000ideographic",
    "\u2028led by a line separator", "x\u0085", "trailing blank ", "   ", "",
    '"quoted"', 'say "hi", then go', "comma,inside", "line\nbreak", "cr\rinside", "\\.",
    "\\.x", 'ends in a quote"', "x" * 3000,
]


def field(value, rng, newline, alone):
    """One CSV field holding `value`: quoted where it must be, and at times
    where it need not be (both give the same value). An empty value alone on
    its line must be quoted, or the line would be an empty one, skipped."""
    must = any(c in value for c in ',"\r\n') or (value == "" and alone)
    if not must and rng.random() > 0.3:
        return value
    return '"' + value.replace('"', '""').replace("\n", newline) + '"'


def write_csv(path, header, rows, rng, newline="\n", blank_lines=False):
    """A file of `rows` under `header`, a list of fields as written."""
    lines = [",".join(header)]
    for row in rows:
        lines.append(",".join(field(v, rng, newline, len(row) == 1) for v in row))
        if blank_lines and rng.random() < 0.2:
            lines.append("")
    text = (newline * 2 if blank_lines else "") + newline.join(lines) + newline
    path.write_bytes(text.encode("utf-8"))


def generated_directory(root):
    """Eight files with the column Path (so shares fall on the eighths,
    where %.2f meets exact ties), three of them with "Owner, team é" as well
    (thirds), and files that are left out or passed over."""
    rng = random.Random(24)
    values = ODD_VALUES + [f"/srv/app/{i:03d}/config.yaml" for i in range(300)]
    value_files = ["host-1.csv", "host-2.csv", "host-3.csv", "host-4.csv", "host-6.csv",
                   ".csv", "host-7.csv"]
    held = {name: [] for name in value_files}
    for value in values:
        for name in rng.sample(value_files, rng.randint(1, len(value_files))):
            held[name].append(value)
    owners = ["ops", "web", "db", "", "ops, web", "Ops"]

    def rows(name, width_after=1):
        chosen = held[name] + rng.sample(held[name], min(5, len(held[name])))  # repeats count once
        rng.shuffle(chosen)
        return [[v] + [rng.choice(owners) for _ in range(width_after)] for v in chosen]

    write_csv(root / "host-1.csv", ["Path", '"Owner, team é"'], rows("host-1.csv"), rng)
    write_csv(root / "host-2.csv", ["Size", "Path"],
              [[r[1], r[0]] for r in rows("host-2.csv")], rng, newline="\r\n")
    # The leftmost of two Path columns is the one compared.
    write_csv(root / "host-3.csv", ["Path", '"Owner, team é"', "Path"],
              [r[:2] + ["only-in-the-second-Path-column"] for r in rows("host-3.csv")], rng)
    write_csv(root / "host-4.csv", ["Path", '"Owner, team é"'], rows("host-4.csv"), rng,
              blank_lines=True)
    (root / "host-5.csv").write_bytes(b"Mode,Path\n")  # a header alone still counts
    write_csv(root / "host-6.csv", ['"Path"', "Mode"], rows("host-6.csv"), rng,
              newline="\r\n", blank_lines=True)
    write_csv(root / ".csv", ["Path", "Mode"], rows(".csv"), rng)
    write_csv(root / "host-7.csv", ["Path"], rows("host-7.csv", width_after=0), rng)
    # Left out: no column named exactly Path, no record at all.
    write_csv(root / "legacy.csv", ["path", " Path", "Path "], [["x", "y", "z"]], rng)
    (root / "empty.csv").write_bytes(b"")
    (root / "blank-lines.csv").write_bytes(b"\n\n")
    # Passed over: not named *.csv.
    (root / "notes.txt").write_bytes(b"Path\nnot compared\n")
    (root / "UPPER.CSV").write_bytes(b"Path\nnot compared\n")


def csvshare_report(binary, directory, header, out):
    subprocess.run([binary, "-d", directory, "-b", directory, "-header", header,
                    "-o", "csv", "-f", out], stdin=subprocess.DEVNULL, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Path(out).read_bytes()


def duckdb_report(duckdb, query_file, directory, header, workdir):
    subprocess.run(["node", HERE / "run_duckdb.js", duckdb, query_file, directory, header],
                   cwd=workdir, check=True)
    return (Path(workdir) / "ranking.csv").read_bytes()


def first_difference(want, got):
    want_lines, got_lines = want.split(b"\n"), got.split(b"\n")
    for number, (w, g) in enumerate(zip(want_lines, got_lines), 1):
        if w != g:
            return f"line {number}: csvshare {w[:120]!r}, DuckDB {g[:120]!r}"
    return f"csvshare {len(want_lines)} lines, DuckDB {len(got_lines)}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--duckdb", required=True, help="folder with DuckDB's Node.js package")
    options = parser.parse_args()
    duckdb = Path(options.duckdb).resolve()
    if not (duckdb / "node_modules" / "@duckdb" / "node-api").is_dir():
        print(f"skipped: no DuckDB package in {duckdb} (make test installs it)")
        return SKIPPED

    failed = 0
    with tempfile.TemporaryDirectory(prefix="csvshare-at-scale-") as temp:
        temp = Path(temp)
        query_file = temp / "query.sql"
        query_file.write_text(doc_query(SOURCE / "docs" / "at-scale.md"), encoding="utf-8")
        generated = temp / "generated"
        generated.mkdir()
        generated_directory(generated)
        runs = [(SOURCE / "examples", "Path"), (generated, "Path"), (generated, "Owner, team é")]
        for number, (directory, header) in enumerate(runs):
            workdir = temp / f"run-{number}"
            workdir.mkdir()
            want = csvshare_report(options.binary, directory, header, workdir / "csvshare.csv")
            got = duckdb_report(duckdb, query_file, directory, header, workdir)
            rows = want.count(b"\n")
            if want == got:
                print(f"same bytes: {directory.name}/ on {header!r} ({rows} rows)")
            else:
                failed += 1
                print(f"DIFFER: {directory.name}/ on {header!r}: {first_difference(want, got)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
