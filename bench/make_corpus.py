#!/usr/bin/env python3
"""Writes a seeded benchmark corpus of CSV files into a folder.

    make_corpus.py SHAPE OUT_DIR [--seed N] [--rows N] [--files N]

Shapes (eight columns, the compared column "Path" third; unless said
otherwise, values drawn with a Zipf-like skew, exponent 1.26, from 200,000
possible paths):
  big     8 files of about 128 MB, 1.2 million rows each, no quoting, LF
  many    400 files of about 250 KB
  quoted  8 files of about 25 MB; 30 % of fields quoted, some holding
          commas, doubled quotes and line feeds; CR LF line ends
  fleet   inventories of 24 hosts, 250,000 rows each (about 37 MB), every
          path at most once per file; paths of 60 to 110 bytes under a few
          long shared prefixes, about 1.9 million distinct ones, most held
          by 1 to 3 hosts
  small   400 files of 2,430 rows (about 250 KB); each file holds about 480
          distinct paths drawn with a skew (exponent 1.0) from 50,000, about
          34,000 distinct ones in all
  grow    one file of ROWS rows (for the memory benchmark)
  longfield
          one file of 100,000 ordinary rows with long fields among them:
          paths of 100 MB unquoted, 100 MB quoted (with commas, doubled
          quotes and line feeds) and 10 MB quoted, and a checksum (not the
          compared column) of 30 MB
  distinct-1m, distinct-5m, distinct-20m
          one file of two columns (Id, Path) whose paths are 1, 5 or 20
          million distinct short values, "value-%09d", in a scrambled order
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
    "fleet": (24, 250_000, False),
    "small": (400, 2_430, False),
    "longfield": (1, 100_000, False),
    "distinct-1m": (1, 1_000_000, False),
    "distinct-5m": (1, 5_000_000, False),
    "distinct-20m": (1, 20_000_000, False),
}

# longfield: (column, megabytes, quoted) of each long field, spread evenly
# among the ordinary rows.
LONG_FIELDS = [(2, 100, False), (2, 100, True), (7, 30, False), (2, 10, True)]
# distinct: the n-th row holds value (n * DISTINCT_STEP) mod rows, a
# permutation, as the step is a prime that divides no row count (its
# remainder scatters the values over the whole range).
DISTINCT_STEP = 2_654_435_761

# fleet: paths every host holds, and a pool from which each host draws the
# rest of its rows, so that most paths are held by one to three hosts.
FLEET_SHARED_PATHS = 100_000
FLEET_POOL = 2_200_000
FLEET_PATH_BYTES = (60, 110)
# Long prefixes that many paths share, as in real inventories; {} parts are
# filled in per path.
FLEET_PREFIXES = [
    ("/usr/share/locale/{lang}/LC_MESSAGES/", 3),
    ("/var/lib/containers/storage/overlay/{layer}/diff/", 4),
    ("/usr/lib/x86_64-linux-gnu/", 2),
    ("/usr/lib/python3/dist-packages/", 2),
    ("/usr/share/doc/", 1),
    ("/usr/share/icons/hicolor/{size}/apps/", 1),
    ("/usr/src/linux-headers-6.1.0-{kernel}-amd64/include/", 2),
    ("/home/{user}/.cache/", 1),
]
LANGS = ["en_GB", "de_DE", "fr_FR", "pt_BR", "ja_JP", "zh_CN", "es_ES", "it_IT", "ru_RU", "nl_NL"]
ICON_SIZES = ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "scalable"]
LAYERS = 300

# small: the skew of the paths a file holds, over SMALL_PATHS.
SMALL_PATHS = 50_000
SMALL_VALUES_PER_FILE = 480
SMALL_EXPONENT = 1.0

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


def make_fleet_paths(rng, count):
    """`count` distinct paths of FLEET_PATH_BYTES under FLEET_PREFIXES."""
    layers = ["%012x" % rng.getrandbits(48) for _ in range(LAYERS)]
    prefixes = [p for p, _ in FLEET_PREFIXES]
    weights = [w for _, w in FLEET_PREFIXES]
    low, high = FLEET_PATH_BYTES
    paths = set()
    while len(paths) < count:
        prefix = rng.choices(prefixes, weights)[0].format(
            lang=rng.choice(LANGS), layer=rng.choice(layers), size=rng.choice(ICON_SIZES),
            kernel=10 + rng.randrange(12), user=rng.choice(OWNERS))
        parts = [prefix + rng.choice(WORDS)]
        while len(parts) < 2 or sum(map(len, parts)) < low - 16:
            parts.append(rng.choice(WORDS) + ("-%d" % rng.randrange(100) if rng.random() < 0.3 else ""))
        path = "/".join(parts) + "/%s%d%s" % (rng.choice(WORDS), rng.randrange(100_000),
                                               rng.choice(EXTENSIONS))
        if low <= len(path) <= high:
            paths.add(path)
    paths = sorted(paths)
    rng.shuffle(paths)
    return paths


def fleet_cells(rng, shared, pool, rows):
    """One host's paths: every shared one and a uniform draw from the pool."""
    cells = shared + rng.sample(pool, rows - len(shared))
    rng.shuffle(cells)
    return cells


def small_cells(rng, paths, cumulative, rows):
    """Rows drawn from a skewed set of SMALL_VALUES_PER_FILE paths."""
    chosen = set()
    while len(chosen) < SMALL_VALUES_PER_FILE:
        chosen.update(rng.choices(range(len(paths)), cum_weights=cumulative,
                                  k=SMALL_VALUES_PER_FILE - len(chosen)))
    held = [paths[d] for d in sorted(chosen)]
    cells = held + rng.choices(held, k=rows - len(held))
    rng.shuffle(cells)
    return cells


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


def draw_cells(rng, rows, paths, cumulative, quoted):
    drawn = rng.choices(range(PATHS), cum_weights=cumulative, k=rows)
    if quoted:
        # A value that needs quotes always has them; any other, 30 % of the time.
        quoted_form = ['"' + p.replace('"', '""').replace("\n", "\r\n") + '"' for p in paths]
        cells = [quoted_form[d] if any(c in paths[d] for c in ',"\n') or rng.random() < QUOTE_SHARE
                 else paths[d] for d in drawn]
    else:
        cells = [paths[d] for d in drawn]
    return cells


def write_file(path, cells, rng, tails, times, quoted):
    rows = len(cells)
    end = "\r\n" if quoted else "\n"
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


def long_field(rng, megabytes, quoted):
    """A field of about `megabytes` MB (as written), of path-like text."""
    piece = "/".join(rng.choice(WORDS) for _ in range(16000))
    if quoted:
        # Commas, doubled quotes and line feeds, each now and then.
        piece = piece.replace("/src/", ',src,').replace("/lib/", '/"lib"/').replace("/ui/", "/ui\n")
    body = (piece * (megabytes * 1_000_000 // len(piece) + 1))[:megabytes * 1_000_000]
    body = "%d:" % rng.getrandbits(32) + body
    if quoted:
        return '"' + body.replace('"', '""') + '"'
    return body


def write_longfield(out_dir, rng, rows, tails, times):
    paths = make_paths(rng, False)
    cumulative = list(itertools.accumulate(
        1.0 / (r ** ZIPF_EXPONENT) for r in range(1, PATHS + 1)))
    cells = draw_cells(rng, rows, paths, cumulative, False)
    every = rows // (len(LONG_FIELDS) + 1)
    with open(os.path.join(out_dir, "part-0.csv"), "w", newline="", encoding="utf-8") as out:
        out.write(",".join(HEADER) + "\n")
        for i, cell in enumerate(cells):
            if i and i % every == 0 and i // every <= len(LONG_FIELDS):
                column, megabytes, quoted = LONG_FIELDS[i // every - 1]
                fields = [str(i), times[i % TAIL_POOL], cell] + tails[i % TAIL_POOL].split(",")
                fields[column] = long_field(rng, megabytes, quoted)
                out.write(",".join(fields) + "\n")
            out.write("%d,%s,%s,%s\n" % (i + 1, times[(i * 7) % TAIL_POOL], cell,
                                          tails[rng.randrange(TAIL_POOL)]))


def write_distinct(out_dir, rows):
    with open(os.path.join(out_dir, "part-0.csv"), "w", newline="", encoding="utf-8") as out:
        out.write("Id,Path\n")
        chunk = 100_000
        for start in range(0, rows, chunk):
            out.write("".join("%d,value-%09d\n" % (n + 1, n * DISTINCT_STEP % rows)
                              for n in range(start, min(rows, start + chunk))))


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
    os.makedirs(args.out_dir, exist_ok=True)
    if args.shape.startswith("distinct"):
        write_distinct(args.out_dir, rows)
        return 0
    if args.shape == "longfield":
        write_longfield(args.out_dir, rng, rows, make_tails(rng, False), make_times(rng, False))
        return 0
    if args.shape == "fleet":
        paths = make_fleet_paths(rng, FLEET_SHARED_PATHS + FLEET_POOL)
        shared, pool = paths[:FLEET_SHARED_PATHS], paths[FLEET_SHARED_PATHS:]
        cells_of_file = lambda: fleet_cells(rng, shared, pool, rows)
    elif args.shape == "small":
        paths = make_paths(rng, quoted)[:SMALL_PATHS]
        cumulative = list(itertools.accumulate(
            1.0 / (r ** SMALL_EXPONENT) for r in range(1, SMALL_PATHS + 1)))
        cells_of_file = lambda: small_cells(rng, paths, cumulative, rows)
    else:
        paths = make_paths(rng, quoted)
        cumulative = list(itertools.accumulate(
            1.0 / (r ** ZIPF_EXPONENT) for r in range(1, PATHS + 1)))
        cells_of_file = lambda: draw_cells(rng, rows, paths, cumulative, quoted)
    tails = make_tails(rng, quoted)
    times = make_times(rng, quoted)
    os.makedirs(args.out_dir, exist_ok=True)
    width = len(str(files))
    for n in range(files):
        name = os.path.join(args.out_dir, "part-%0*d.csv" % (width, n))
        write_file(name, cells_of_file(), rng, tails, times, quoted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
