#!/usr/bin/env python3
"""Measures the default report page at fleet scale in headless Chromium: page
size, time to the first screen of rows, filter and sort. A benchmark, not a
test: it prints figures and fails only when the page does not work.

    python3 tests/browser/page_bench.py --binary build/csvshare --rows 300000 2000000

To compare two versions of the page, give a template and a binary for each
(--template old.html new.html --binary old/csvshare build/csvshare).

For each row count it makes (once, under $TMPDIR/csvshare-page-bench) the
fleet of bench/make_corpus.py scaled to about that many distinct paths: 24
inventories, paths of 60 to 110 bytes under a few long shared prefixes, most
held by one to three files, a few percent by all. csvshare renders the
page with a copy of the template that carries a small probe script in its head;
the tool drives Chromium over its debugging pipe (no network, no extra Python
packages) and reports the median of --runs loads.

first rows: navigation start to the first frame that shows rows in the
table (the page may draw them while the browser still parses it). counts: to
the frame that shows the count of distinct values. ready: until the page has
read all rows (it marks the table busy until then). filter: typing a substring to
the frame that shows the matches, the page's input delay included. sort: a
click on a heading to the frame that shows the new order.

At load: each on a fresh load, typed or clicked as soon as the load event has
fired, while the page may still be reading its rows. filter at load: the
substring, to the first frame that shows a match, then to the frame that
shows their full count; deep value at load: the last value of the ranking,
to the frame that shows it; sorts at load: by value and by share ascending,
to the frame that shows the first rows in the new order.
"""

import argparse
import base64
import csv
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from devtools import Chromium

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "bench"))
import make_corpus  # noqa: E402 (found through the path set above)

# Resolves when a frame with rows in the table has been painted; placed in
# the head, so it watches the page from the start, whether the page draws
# its rows while the browser still parses it or after.
PROBE = """<script>
window.benchFirstRows = new Promise(function (resolve) {
  var look = function () {
    if (document.querySelector("#rows > tr") !== null && !document.documentElement.classList.contains("loading")) {
      var parsing = document.readyState === "loading";
      setTimeout(function () { resolve({ at: performance.now(), parsing: parsing }); }, 0);
    } else {
      requestAnimationFrame(look);
    }
  };
  requestAnimationFrame(look);
});
window.benchCounts = new Promise(function (resolve) {
  var look = function () {
    var count = document.getElementById("count-all");
    if (count !== null && /[0-9]/.test(count.textContent)) {
      setTimeout(function () { resolve(performance.now()); }, 0);
    } else {
      requestAnimationFrame(look);
    }
  };
  requestAnimationFrame(look);
});
</script>
"""

FILTER = """(async function (text) {
  var filter = document.getElementById("filter"), out = document.getElementById("shown");
  var before = out.textContent, start = performance.now();
  filter.value = text;
  filter.dispatchEvent(new Event("input"));
  while (out.textContent === before && performance.now() - start < 120000) {
    await new Promise(function (r) { setTimeout(r, 2); });
  }
  await NEXT_FRAME;
  return { ms: performance.now() - start, shown: out.textContent };
})"""

SORT = """(async function (column) {
  var start = performance.now();
  document.querySelectorAll("thead button")[column].click();
  await NEXT_FRAME;
  return { ms: performance.now() - start };
})"""

LOAD = """(async function () {
  var rows = await window.benchFirstRows;
  var counts = await window.benchCounts;
  var table = document.getElementById("table");
  while (table.hasAttribute("aria-busy")) {
    await new Promise(function (r) { setTimeout(r, 10); });
  }
  var ready = performance.now();
  var nav = performance.getEntriesByType("navigation")[0];
  var paint = performance.getEntriesByType("paint").filter(function (e) {
    return e.name === "first-contentful-paint"; });
  return { firstRows: rows.at, counts: counts, whileParsing: rows.parsing, ready: ready, load: nav.loadEventEnd, contentful: paint.length ? paint[0].startTime : null,
           count: document.getElementById("count-all").textContent };
})()"""


# Typed at the load event: the time to the first frame that shows a row
# holding the text, and to the frame that shows the full count of matches
# (a page may show the matches among the rows read so far first).
FILTER_AT_LOAD = """(async function (text) {
  var filter = document.getElementById("filter"), out = document.getElementById("shown");
  var start = performance.now(), first = null, folded = text.toLowerCase();
  filter.value = text;
  filter.dispatchEvent(new Event("input"));
  while (performance.now() - start < 300000) {
    await NEXT_FRAME;
    var shown = Array.from(document.querySelectorAll("#rows > tr")).some(function (tr) {
      return tr.cells[1].textContent.toLowerCase().indexOf(folded) >= 0; });
    if (shown && first === null) {
      first = performance.now() - start;
    }
    if (shown && / of [0-9,]+ shown$/.test(out.textContent)) {
      return { first: first, all: performance.now() - start, shown: out.textContent };
    }
  }
  return { first: first, all: null, shown: out.textContent };
})"""

# Clicked at the load event: the time to the frame that shows the new order.
SORT_AT_LOAD = """(async function (column, clicks) {
  var start = performance.now(), th = document.querySelectorAll("thead th")[column];
  for (var i = 0; i < clicks; i++) {
    th.querySelector("button").click();
  }
  while (performance.now() - start < 300000) {
    await NEXT_FRAME;
    if (th.hasAttribute("aria-sort") && document.getElementById("shown").textContent === "") {
      return { ms: performance.now() - start };
    }
  }
  return { ms: null };
})"""


def fleet(distinct: int, seed: int, where: Path) -> Path:
    """The fleet shape of the benchmark corpora, scaled to about `distinct`
    paths in all, one column per file; made once, then reused."""
    folder = where / f"fleet-{distinct}-{seed}-v2"
    if (folder / "done").exists():
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "in").mkdir(parents=True)
    files, rows, _ = make_corpus.SHAPES["fleet"]
    shared, pool = make_corpus.FLEET_SHARED_PATHS, make_corpus.FLEET_POOL
    # The full shape's distinct paths: the shared ones and those of the pool
    # that at least one host drew.
    full = shared + pool * (1 - (1 - (rows - shared) / pool) ** files)
    scale = distinct / full
    shared, pool, rows = round(shared * scale), round(pool * scale), round(rows * scale)
    rng = random.Random(seed)
    paths = make_corpus.make_fleet_paths(rng, shared + pool)
    for f in range(files):
        cells = make_corpus.fleet_cells(rng, paths[:shared], paths[shared:], rows)
        (folder / "in" / f"host-{f:02}.csv").write_text("Path\n" + "\n".join(cells) + "\n")
    (folder / "done").write_text("")
    return folder


def render(binary: Path, corpus: Path, template: str, work: Path) -> tuple:
    """The page csvshare writes for the corpus, and the seconds it took."""
    (work / "templates").mkdir(parents=True, exist_ok=True)
    (work / "templates" / "baseline.html").write_text(template, encoding="utf-8")
    page = work / "page.html"
    page.unlink(missing_ok=True)
    start = time.monotonic()
    run = subprocess.run([str(binary), "-d", str(corpus / "in"), "-b", str(corpus / "done"), "-o", "html",
                          "-f", str(page)], cwd=work, capture_output=True, stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        raise RuntimeError(f"csvshare failed: {run.stderr!r}")
    return page, time.monotonic() - start


def at_load(chromium: str, page: Path, tmp: Path, expression: str):
    """What the expression returns when run at the load event of a fresh load."""
    browser = Chromium(chromium, tmp / "profile", "1200,900")
    try:
        browser.open(page)
        return browser.evaluate(expression)
    finally:
        browser.close()


def measure(chromium: str, page: Path, tmp: Path, needle: str, deep: str, shot) -> dict:
    figures = {}
    hit = at_load(chromium, page, tmp, FILTER_AT_LOAD + "(" + json.dumps(needle) + ")")
    figures["filter at load, first"], figures["filter at load, all"] = hit["first"], hit["all"]
    figures["deep value at load"] = at_load(chromium, page, tmp, FILTER_AT_LOAD + "(" + json.dumps(deep) + ")")["all"]
    figures["sort value at load"] = at_load(chromium, page, tmp, SORT_AT_LOAD + "(1, 1)")["ms"]
    figures["sort share at load"] = at_load(chromium, page, tmp, SORT_AT_LOAD + "(0, 1)")["ms"]
    browser = Chromium(chromium, tmp / "profile", "1200,900")
    try:
        browser.open(page)
        figures.update(browser.evaluate(LOAD))
        if shot is not None:
            png = browser.call("Page.captureScreenshot", {"format": "png"}, session=True)["data"]
            shot.write_bytes(base64.b64decode(png))
        hit = browser.evaluate(FILTER + "(" + json.dumps(needle) + ")")
        figures["filter"], figures["matches"] = hit["ms"], hit["shown"]
        figures["unfilter"] = browser.evaluate(FILTER + '("")')["ms"]
        figures["sort value"] = browser.evaluate(SORT + "(1)")["ms"]
        figures["sort value again"] = browser.evaluate(SORT + "(1)")["ms"]
        figures["sort share"] = browser.evaluate(SORT + "(0)")["ms"]
        return figures
    finally:
        browser.close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, type=Path, nargs="+",
                        help="the csvshare that renders each template, or one for all")
    parser.add_argument("--template", type=Path, nargs="+", default=[REPO / "templates" / "baseline.html"],
                        help="one or more templates; their runs take turns, so that a change of the "
                             "machine's load hits all alike")
    parser.add_argument("--rows", type=int, nargs="+", default=[300000, 2000000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--needle", default="alpha-1", help="the substring typed into the filter")
    parser.add_argument("--screenshots", type=Path, help="folder for a screenshot of each size")
    args = parser.parse_args()
    if len(args.binary) not in (1, len(args.template)):
        parser.error("give one --binary, or one for each --template")
    binaries = [b.resolve() for b in args.binary] * (len(args.template) // len(args.binary))
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("chromium is not installed")
        return 1
    base = Path(os.environ.get("TMPDIR", "/tmp")) / "csvshare-page-bench"
    templates = []
    for path in args.template:
        template = path.read_text(encoding="utf-8")
        assert "</head>" in template
        templates.append(template.replace("</head>", PROBE + "</head>", 1))
    keys = ["firstRows", "counts", "ready", "contentful", "load", "filter", "unfilter", "sort value", "sort value again",
            "sort share", "filter at load, first", "filter at load, all", "deep value at load", "sort value at load",
            "sort share at load"]
    for rows in args.rows:
        corpus = fleet(rows, args.seed, base)
        with tempfile.TemporaryDirectory(dir=base) as temp:
            tmp = Path(temp)
            pages = []
            for number, template in enumerate(templates):
                page, seconds = render(binaries[number], corpus, template, tmp / str(number))
                pages.append(page)
                size = page.stat().st_size
                if number == 0:
                    subprocess.run([str(binaries[0]), "-d", str(corpus / "in"), "-b", str(corpus / "done"),
                                    "-o", "csv", "-f", str(tmp / "report.csv")], capture_output=True)
                    # Each CSV record is share, comma, value, line feed: the values
                    # and shares plus two bytes (paths need no quotes).
                    lines = (tmp / "report.csv").read_bytes().count(b"\n")
                    with open(tmp / "report.csv", newline="", encoding="utf-8") as report:
                        deep = list(csv.reader(report))[-1][-1]
                    payload = (tmp / "report.csv").stat().st_size - 2 * lines
                print(f"{rows} rows ({lines} distinct values), {args.template[number]}: page {size / 1e6:.1f} MB, "
                      f"{size / payload:.3f} x the values and shares ({payload / 1e6:.1f} MB), written in "
                      f"{seconds:.1f} s")
            runs = [[] for _ in pages]
            for run in range(args.runs):
                for number, page in enumerate(pages):
                    shot = None
                    if args.screenshots is not None and run == 0:
                        args.screenshots.mkdir(parents=True, exist_ok=True)
                        shot = args.screenshots / f"page-{rows}-{number}.png"
                    figures = measure(chromium, page, tmp, args.needle, deep, shot)
                    runs[number].append(figures)
                    print(f"  {args.template[number]} run {run + 1} (load average {os.getloadavg()[0]:.1f}): "
                          + ", ".join(f"{k} {figures[k] / 1000:.2f} s" for k in keys if figures.get(k) is not None)
                          + f"; first rows {'while' if figures['whileParsing'] else 'after'} parsing"
                          + f"; {figures['count']} values, filter: {figures['matches']!r}", flush=True)
            for number, results in enumerate(runs):
                print(f"  {args.template[number]} median: " + ", ".join(
                    f"{k} {statistics.median(r[k] for r in results) / 1000:.2f} s" for k in keys
                    if all(r.get(k) is not None for r in results)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
