#!/usr/bin/env python3
"""Writes a seeded benchmark corpus of CSV files into a folder.

    make_corpus.py SHAPE OUT_DIR [--seed N] [--rows N] [--files N]

Shapes (eight columns, the compared column "Path" third, values drawn with a
Zipf-like skew, exponent 1.26, from 200,000 possible paths):
  big     8 files of about 128 MB, 1.2 million rows each, no quoting, LF
  many    400 files of about 250 KB
  quoted  8 files of about 25 MB; 30 % of fields quoted, some holding
          commas, doubled quotes and line feeds; CR LF line ends
  grow    one file of ROWS rows (for the memory benchmark)
The same seed always gives the same bytes.
"""

import argparse
import itertools
import os
import random
import sys

HEADER = ["Id", "Time", "Path", "Size", "Owner", "Status", "Duration", "Checksum"]
PATHS = 200_000
ZIPF_EXPONENT = 1.26  # about 47,000 values in a file of 1.2 M rows, 140,000 in eight
TAIL_POOL = 4096
QUOTE_SHARE = 0.3

SHAPES = {
    # name: (files, rows per file, quoted)
    "big": (8, 1_200_000, False),
    "many": (400, 2_340, False),
    "quoted": (8, 230_000, True),
    "grow": (1, 100_000, False),
}

WORDS = ["alpha", "beta", "gamma", "delta", "build", "cache", "docs", "src", "lib", "test",
         "tools", "data", "assets", "core", "net", "ui", "io", "util", "vendor", "config"]
EXTENSIONS = [".cc", ".h", ".py", ".md", ".json", ".csv", ".txt", ".png"]
OWNERS = ["ada", "brian", "claude", "dennis", "edsger", "frances", "grace", "hedy", "ken",
          "linus", "margaret", "niklaus", "olga", "radia", "sophie", "tim"]
STATUSES = ["ok", "ok", "ok", "ok", "missing", "changed", "denied"]


def make_paths(rng, quoted):
    paths = []
    for i in range(PATHS):
        depth = 1 + rng.randrange(4)
        parts = [rng.choice(WORDS) for _ in range(depth)]
        path = "/".join(parts) + "/file" + str(i) + rng.choice(EXTENSIONS)
        if quoted and rng.random() < 0.03:
            path = rng.choice([path.replace("/", ",", 1), path + ' "v2"', path + "\nnotes"])
        paths.append(path)
    rng.shuffle(paths)  # rank in the skew has nothing to do with the name
    return paths


def quote(field, rng, quoted, crlf):
    if not quoted:
        return field
    if any(c in field for c in ',"\n') or rng.random() < QUOTE_SHARE:
        body = field.replace('"', '""')
        if crlf:
            body = body.replace("\n", "\r\n")
        return '"' + body + '"'
    return field


def make_tails(rng, quoted):
    """Pre-built columns 4 to 8, so a row costs two random draws."""
    tails = []
    for _ in range(TAIL_POOL):
        fields = [
            str(rng.randrange(1, 10_000_000)),
            rng.choice(OWNERS),
            rng.choice(STATUSES),
            "%d.%03d" % (rng.randrange(1000), rng.randrange(1000)),
            "%024x" % rng.getrandbits(96),
        ]
        if quoted and rng.random() < 0.1:
            fields[1] = rng.choice(['%s, team' % fields[1], '%s "admin"' % fields[1]])
        tails.append(",".join(quote(f, rng, quoted, True) for f in fields))
    return tails


def make_times(rng, quoted):
    times = []
    for _ in range(TAIL_POOL):
        t = "2024-%02d-%02dT%02d:%02d:%02dZ" % (1 + rng.randrange(12), 1 + rng.randrange(28),
                                                rng.randrange(24), rng.randrange(60),
                                                rng.randrange(60))
        times.append(quote(t, rng, quoted, True))
    return times


def write_file(path, rows, rng, paths, cumulative, tails, times, quoted):
    end = "\r\n" if quoted else "\n"
    drawn = rng.choices(range(PATHS), cum_weights=cumulative, k=rows)
    if quoted:
        # A value that needs quotes always has them; any other, 30 % of the time.
        quoted_form = ['"' + p.replace('"', '""').replace("\n", "\r\n") + '"' for p in paths]
        cells = [quoted_form[d] if any(c in paths[d] for c in ',"\n') or rng.random() < QUOTE_SHARE
                 else paths[d] for d in drawn]
    else:
        cells = [paths[d] for d in drawn]
    picks = rng.choices(range(TAIL_POOL), k=rows)
    id_plain, id_quoted = "%d,%s,%s,%s%s", '"%d",%s,%s,%s%s'
    with open(path, "w", newline="", encoding="utf-8") as out:
        out.write(",".join(HEADER) + end)
        chunk = 50_000
        for start in range(0, rows, chunk):
            out.write("".join(
                (id_quoted if quoted and k % 10 < 3 else id_plain)
                % (i + 1, times[(k * 7 + i) % TAIL_POOL], cells[i], tails[k], end)
                for i, k in zip(range(start, min(rows, start + chunk)),
                                picks[start:start + chunk])))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("shape", choices=sorted(SHAPES))
    parser.add_argument("out_dir")
    parser.add_argument("--seed", type=int, default=20240501)
    parser.add_argument("--rows", type=int)
    parser.add_argument("--files", type=int)
    args = parser.parse_args()
    files, rows, quoted = SHAPES[args.shape]
    files = args.files or files
    rows = args.rows or rows

    rng = random.Random(args.seed)
    paths = make_paths(rng, quoted)
    cumulative = list(itertools.accumulate(1.0 / (r ** ZIPF_EXPONENT) for r in range(1, PATHS + 1)))
    tails = make_tails(rng, quoted)
    times = make_times(rng, quoted)
    os.makedirs(args.out_dir, exist_ok=True)
    width = len(str(files))
    for n in range(files):
        name = os.path.join(args.out_dir, "part-%0*d.csv" % (width, n))
        write_file(name, rows, rng, paths, cumulative, tails, times, quoted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
