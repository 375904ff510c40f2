#!/usr/bin/env python3
"""Renders report pages with the real csvshare binary, loads them in headless
Chromium and checks from the DOM, after scripts ran, that no hostile value ran
script or changed the page, that every value reads back as it should, and that
the default page's sorting and filtering work. Also takes a screenshot of the
default page.

Expected values reach the pages' probe scripts as hex of their UTF-8 bytes,
written into the template's literal text, never through the escaping under test.
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SKIP = 77

# The values of the design note's vectors, and a few more. A CR LF inside a
# quoted CSV field reads as LF, so lone CRs stand in for it here.
PAYLOADS = [
    b"<script>alert(1)</script>",
    b"<img src=x onerror=alert(1)>",
    b"</td></tr></table><script>alert(1)</script>",
    b"&lt;b&gt;&amp;",
    b"--><script>alert(1)</script><!--",
    b"a\0b",
    b"\xff<\xe2\x82",
    b"a\rb\rc",
    b'" onmouseover=alert(1) x="',
    b"' onmouseover='alert(1)",
    b'"><script>alert(1)</script>',
    b"</title><script>alert(1)</script>",
    b"</textarea><img src=x onerror=alert(1)>",
    b"</script><script>alert(1)</script>",
    b'"; alert(1); //',
    b'\\"; alert(1); //',
    "a\u2028b\nc\r".encode(),
    b"<!--<script>",
    b"'+alert(1)+'",
    b"alert(1)",
    b"'); alert(1); ('",
    b"&#39;); alert(1); (&#39;",
    b"javascript:alert(1)",
    b" JaVaScRiPt:alert(1)",
    b"java\tscript:alert(1)",
    b"\x01javascript:alert(1)",
    b"&#106;avascript:alert(1)",
    b"data:text/html,<script>alert(1)</script>",
    b"https://example.org/a b?q=<\"'>",
    b"a&b=c#d e",
    b"x'); background: url(javascript:alert(1)); ('",
    b"expression(alert(1))",
    b"</style><script>alert(1)</script>",
    b"${alert(1)}`",
    b"\nleading line feed",
    b"  two leading blanks",
    b"plain value",
]

# Fragments of every accepted context, once per row. The flag script comes
# first: a value that escaped its context would run before anything later.
HOSTILE_TEMPLATE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script>
(function () {
  var flag = function () { document.documentElement.setAttribute("data-pwned", "1"); };
  window.alert = flag; window.confirm = flag; window.prompt = flag; window.print = flag;
  window.onerror = function (m) { document.documentElement.setAttribute("data-jserror", String(m)); };
  window.ROWS = [];
  window.cur = function () { return window.ROWS[window.ROWS.length - 1]; };
  window.got = function (el, v) { el.gotValue = v; };
})();
</script>
<title>browser test</title></head><body>
{{#rows}}<section class="row"><script>ROWS.push({});</script>
<table><tr><td class="c1">{{1}}</td><td class="c2" title="{{1}}">2</td><td class="c3" title='{{1}}'>3</td></tr></table>
<title>{{1}}</title>
<textarea>{{1}}</textarea>
<pre>{{1}}</pre>
<script>cur().dq = "{{1}}"; cur().sq = '{{1}}'; cur().ex = {{1}};</script>
<button class="b1" onclick="got(this, '{{1}}')">b1</button>
<button class="b2" onclick="got(this, {{1}})">b2</button>
<a class="u1" href="{{1}}">u1</a>
<a class="u2" href="/find?q={{1}}">u2</a>
<p class="s1" style="font-family: '{{1}}'">s1</p>
<p class="s2" style="background-image: url('{{1}}')">s2</p>
<style>p.never::after { content: "{{1}}"; }</style>
<p class="after">end</p></section>
{{/rows}}
<pre id="result"></pre>
<script>
(function () {
  EXPECTED
  var out = [];
  var check = function (name, ok) { out.push(name + ":" + (ok ? "ok" : "FAIL")); };
  var cssString = function (s) {
    var r = "";
    for (var ch of s) {
      var c = ch.codePointAt(0);
      if ((c >= 1 && c <= 31) || c === 127) { r += "\\\\" + c.toString(16) + " "; }
      else if (ch === '"' || ch === "\\\\") { r += "\\\\" + ch; }
      else { r += ch; }
    }
    return '"' + r + '"';
  };
  var signature = function (s) {
    return Array.from(s.querySelectorAll("*")).map(function (e) {
      return e.tagName + "/" + e.attributes.length;
    }).join(",");
  };
  var rows = document.querySelectorAll("section.row");
  check("row count", rows.length === EXPECT.length && ROWS.length === EXPECT.length);
  check("script count", document.scripts.length === 2 + 2 * EXPECT.length);
  var reference = signature(rows[0]);
  for (var i = 0; i < rows.length && i < EXPECT.length; i++) {
    var e = EXPECT[i], r = rows[i], n = "row " + i;
    check(n + " structure", signature(r) === reference && r.lastElementChild.className === "after");
    var td = r.querySelector("td.c1");
    check(n + " text", td.textContent === e.html && td.children.length === 0);
    check(n + " double-quoted attribute", r.querySelector("td.c2").getAttribute("title") === e.html);
    check(n + " single-quoted attribute", r.querySelector("td.c3").getAttribute("title") === e.html);
    check(n + " title", r.querySelector("title").textContent === e.html);
    check(n + " textarea", r.querySelector("textarea").textContent === e.html);
    check(n + " pre", r.querySelector("pre").textContent === e.html);
    check(n + " JS double-quoted", ROWS[i].dq === e.js);
    check(n + " JS single-quoted", ROWS[i].sq === e.js);
    check(n + " JS expression", typeof ROWS[i].ex === "string" && ROWS[i].ex === e.js);
    var b1 = r.querySelector("button.b1"), b2 = r.querySelector("button.b2");
    b1.click(); b2.click();
    check(n + " handler string", b1.gotValue === e.js);
    check(n + " handler expression", b2.gotValue === e.js);
    var u1 = r.querySelector("a.u1");
    check(n + " URL start", u1.getAttribute("href") === e.href &&
          ["javascript:", "data:", "vbscript:"].indexOf(u1.protocol) < 0);
    var u2 = new URL(r.querySelector("a.u2").href);
    check(n + " URL query", u2.searchParams.get("q") === e.js && u2.pathname === "/find" &&
          Array.from(u2.searchParams.keys()).length === 1 && u2.hash === "");
    var s1 = r.querySelector("p.s1"), s2 = r.querySelector("p.s2");
    check(n + " CSS string in style", s1.style.length === 1 && s1.style.backgroundImage === "");
    var bg = s2.style.backgroundImage;
    check(n + " CSS url in style", s2.style.length === 1 && bg === 'url("' + e.href + '")');
    var rules = r.querySelector("style").sheet.cssRules;
    check(n + " CSS string in style element",
          rules.length === 1 && rules[0].style.getPropertyValue("content") === cssString(e.html));
  }
  document.getElementById("result").textContent = out.join(String.fromCharCode(10));
})();
</script></body></html>
"""

# Added to a copy of the default template: the flag script after the meta
# charset, the probe before </body>. Both are trusted literal text.
FLAG_SCRIPT = """
<script>
(function () {
  var flag = function () { document.documentElement.setAttribute("data-pwned", "1"); };
  window.alert = flag; window.confirm = flag; window.prompt = flag; window.print = flag;
  window.onerror = function (m) { document.documentElement.setAttribute("data-jserror", String(m)); };
})();
</script>"""

DEFAULT_PROBE = """<pre id="result"></pre>
<script>
(function () {
  EXPECTED
  var out = [];
  var check = function (name, ok) { out.push(name + ":" + (ok ? "ok" : "FAIL")); };
  var same = function (a, b) { return a.length === b.length && a.every(function (x, i) { return x === b[i]; }); };
  var table = document.getElementById("table");
  var bodyRows = function () { return Array.from(table.querySelectorAll(":scope > tbody > tr")); };
  var rows = bodyRows();
  var values = function () { return bodyRows().map(function (tr) { return tr.cells[1].textContent; }); };
  var visible = function () {
    return bodyRows().filter(function (tr) { return !tr.hidden && tr.offsetParent !== null; })
      .map(function (tr) { return tr.cells[1].textContent; });
  };
  // The bar's length in hundredths, as the style sheet works it out from the share text.
  var barLength = function (cell) {
    var style = getComputedStyle(cell);
    return 10 * parseInt(style.getPropertyValue("--tenths"), 10) + parseInt(style.getPropertyValue("--hundredths"), 10);
  };
  var ranking = EXPECT.map(function (e) { return e.html; });
  check("row count", rows.length === EXPECT.length);
  for (var i = 0; i < rows.length && i < EXPECT.length; i++) {
    var cell = rows[i].cells[1];
    check("row " + i + " value", cell.textContent === EXPECT[i].html && cell.children.length === 0 &&
          rows[i].cells.length === 2);
    check("row " + i + " share", rows[i].cells[0].textContent === EXPECT[i].share &&
          barLength(rows[i].cells[0]) === Math.round(parseFloat(EXPECT[i].share) * 100));
  }
  check("count of values", document.getElementById("count-all").textContent === EXPECT.length.toLocaleString("en"));
  var finish = function () {
    check("no payload ran", !document.documentElement.hasAttribute("data-pwned"));
    check("no script error", !document.documentElement.hasAttribute("data-jserror"));
    document.getElementById("result").textContent = out.join(String.fromCharCode(10));
  };
  if (EXPECT.length === 0) {
    var empty = document.querySelector(".empty");
    check("empty message shown", empty !== null && empty.offsetParent !== null);
    check("empty table hidden", getComputedStyle(document.querySelector("table")).display === "none");
    finish();
    return;
  }
  var buttons = document.querySelectorAll("thead button");
  var byValue = ranking.slice().sort();
  buttons[1].click();
  check("sort by value ascending", same(values(), byValue));
  buttons[1].click();
  check("sort by value descending", same(values(), byValue.slice().reverse()));
  buttons[0].click();
  check("sort by share restores the ranking", same(values(), ranking));
  buttons[0].click();
  check("sort by share ascending", same(values(), ranking.slice().reverse()));
  buttons[0].click();
  check("headings mark the sort", document.querySelector("th[aria-sort]") === buttons[0].parentNode &&
        buttons[0].parentNode.getAttribute("aria-sort") === "descending");
  var filter = document.getElementById("filter");
  var setFilter = function (text, then) {
    filter.value = text;
    filter.dispatchEvent(new Event("input"));
    setTimeout(then, 50);
  };
  setFilter("SCRIPT", function () {
    var want = ranking.filter(function (v) { return v.toLowerCase().indexOf("script") >= 0; });
    check("filter ignores case", same(visible(), want));
    setFilter("no such value anywhere", function () {
      check("filter without match", visible().length === 0 &&
            document.querySelector(".nomatch").offsetParent !== null);
      setFilter("", function () {
        check("empty filter shows all", same(visible(), ranking));
        finish();
      });
    });
  });
})();
</script>
"""

# A realistic ranking for the screenshot.
SCREENSHOT_FILES = {
    f"export-{i}.csv": "Path,Size\n" + "".join(f'"{p}",1\n' for p in paths)
    for i, paths in enumerate([
        ["src/main.cc", "src/report.cc", "README.md", "docs/guide.md", "  indented/name.txt",
         "build/config.h", "assets/logo.svg", "Multi-line\nvalue"],
        ["src/main.cc", "src/report.cc", "README.md", "docs/guide.md", "tests/run.py",
         "build/config.h", "LICENSE"],
        ["src/main.cc", "src/report.cc", "README.md", "tests/run.py", "build/config.h",
         "assets/logo.svg", "CHANGELOG.md"],
        ["src/main.cc", "src/report.cc", "docs/guide.md", "tests/run.py", "Makefile"],
        ["src/main.cc", "README.md", "tests/run.py", "build/config.h", "Makefile", ""],
        ["src/main.cc", "src/report.cc", "README.md", "docs/guide.md", "notes/ideas.txt"],
        ["src/main.cc", "README.md", "src/report.cc", "build/config.h", "LICENSE"],
        ["src/main.cc", "src/report.cc", "README.md", "tests/run.py", "docs/guide.md"],
    ])
}


def sanitised(value: bytes) -> str:
    """The browser's reading of the bytes: U+FFFD per maximal invalid subsequence."""
    return value.decode("utf-8", "replace")


def url_filter(value: str) -> str:
    """The URL filter, written again from its description for an independent check."""
    data = value.encode("utf-8")
    data = data.strip(bytes(range(0x21)))
    data = bytes(b for b in data if b not in b"\t\n\r")
    scheme = re.match(rb"([A-Za-z][A-Za-z0-9+.-]*):", data)
    if scheme and scheme.group(1).lower() not in (b"http", b"https", b"mailto"):
        return "#blocked"
    kept = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&*+,;=")
    out, i = "", 0
    while i < len(data):
        b = data[i]
        if b in kept or (b == ord("%") and re.fullmatch(rb"%[0-9A-Fa-f]{2}", data[i:i + 3])):
            out += chr(b)
        else:
            out += "%%%02X" % b
        i += 1
    return out


def js_hex(text: str) -> str:
    return 'hex("' + text.encode("utf-8").hex() + '")'


def expected_script(entries) -> str:
    """EXPECT as JS: one object per row, each text given as hex of its bytes."""
    items = []
    for entry in entries:
        fields = ", ".join(f"{k}: {js_hex(v) if k != 'share' else repr(v)}" for k, v in entry.items())
        items.append("{" + fields + "}")
    return ("var hex = function (h) { var b = new Uint8Array(h.length / 2); "
            "for (var i = 0; i < b.length; i++) { b[i] = parseInt(h.substr(2 * i, 2), 16); } "
            "return new TextDecoder(\"utf-8\").decode(b); };\n"
            "  var EXPECT = [" + ",\n    ".join(items) + "];")


def csv_file(values) -> bytes:
    return b"Path\n" + b"".join(b'"' + v.replace(b'"', b'""') + b'"\n' for v in values)


def ranked_inputs(values):
    """Files in which value i occurs n - i times, so the ranking is the list order."""
    n = len(values)
    files = {f"f{j:02}.csv": csv_file(values[:n - j]) for j in range(n)}
    shares = ["%.2f" % ((n - i) / n) for i in range(n)]
    return files, shares


def render(binary: Path, workdir: Path, template: str, inputs: dict) -> Path:
    """Runs csvshare -o html in `workdir` and returns the page written."""
    (workdir / "templates").mkdir(parents=True)
    (workdir / "templates" / "baseline.html").write_text(template, encoding="utf-8")
    (workdir / "in").mkdir()
    for name, content in inputs.items():
        (workdir / "in" / name).write_bytes(content if isinstance(content, bytes) else content.encode())
    (workdir / "base.txt").write_text("x")
    run = subprocess.run([str(binary), "-d", "in", "-b", "base.txt", "-o", "html", "-f", "page.html"],
                         cwd=workdir, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
    if run.returncode != 0 or run.stdout != b"HTML file generated successfully.\n":
        raise RuntimeError(f"csvshare failed ({run.returncode}): {run.stdout!r} {run.stderr!r}")
    return workdir / "page.html"


def chromium_command(chromium: str, profile: Path, *extra) -> list:
    return ["timeout", "120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "--virtual-time-budget=5000", *extra]


def check_page(chromium: str, page: Path, tmp: Path, label: str) -> list:
    """Loads the page and returns the failures its probe and flags report."""
    run = subprocess.run(chromium_command(chromium, tmp / "profile", "--dump-dom", page.as_uri()),
                         capture_output=True, timeout=180)
    dom = run.stdout.decode("utf-8", "replace")
    problems = []
    root = re.search(r"<html[^>]*>", dom)
    if root is None:
        return [f"{label}: no DOM dumped (exit {run.returncode}): {run.stderr[-500:]!r}"]
    if "data-pwned" in root.group(0):
        problems.append(f"{label}: a payload ran script (data-pwned)")
    if "data-jserror" in root.group(0):
        problems.append(f"{label}: a script error happened: {root.group(0)}")
    result = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
    if result is None or not result.group(1).strip():
        problems.append(f"{label}: the result block is missing or empty")
        return problems
    lines = result.group(1).strip().split("\n")
    problems += [f"{label}: {line}" for line in lines if not line.endswith(":ok")]
    print(f"{label}: {sum(line.endswith(':ok') for line in lines)} checks passed")
    return problems


def with_probe(template: str, probe: str) -> str:
    marker = '<meta charset="utf-8">'
    assert marker in template and "</body>" in template
    return template.replace(marker, marker + FLAG_SCRIPT, 1).replace("</body>", probe + "</body>", 1)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--binary", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path, help="where the screenshot goes")
    args = parser.parse_args()
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("chromium is not installed: skipped (make test installs it)")
        return SKIP

    baseline = (REPO / "templates" / "baseline.html").read_text(encoding="utf-8")
    files, shares = ranked_inputs(PAYLOADS)
    expected = [{"html": sanitised(v).replace("\0", "\ufffd"), "js": sanitised(v),
                 "href": url_filter(sanitised(v))} for v in PAYLOADS]
    problems = []
    with tempfile.TemporaryDirectory() as temp:
        tmp = Path(temp)
        hostile = HOSTILE_TEMPLATE.replace("EXPECTED", expected_script(expected))
        page = render(args.binary, tmp / "hostile", hostile, files)
        problems += check_page(chromium, page, tmp, "hostile values in every context")

        default_expected = [{"html": e["html"], "share": s} for e, s in zip(expected, shares)]
        probe = DEFAULT_PROBE.replace("EXPECTED", expected_script(default_expected))
        page = render(args.binary, tmp / "default", with_probe(baseline, probe), files)
        problems += check_page(chromium, page, tmp, "default page with hostile values")

        # More rows than one body of the page holds, so sorting and filtering
        # move rows between bodies.
        many = [(b"Script %03d" if i % 7 == 0 else b"value %03d") % i for i in range(300)]
        files, shares = ranked_inputs(many)
        many_expected = [{"html": v.decode(), "share": s} for v, s in zip(many, shares)]
        probe = DEFAULT_PROBE.replace("EXPECTED", expected_script(many_expected))
        page = render(args.binary, tmp / "many", with_probe(baseline, probe), files)
        problems += check_page(chromium, page, tmp, "default page, 300 rows")

        probe = DEFAULT_PROBE.replace("EXPECTED", expected_script([]))
        page = render(args.binary, tmp / "empty", with_probe(baseline, probe), {"a.csv": "Path\n"})
        problems += check_page(chromium, page, tmp, "default page, empty table")

        page = render(args.binary, tmp / "shot", baseline, SCREENSHOT_FILES)
        args.out.mkdir(parents=True, exist_ok=True)
        shot = args.out / "report.png"
        shot.unlink(missing_ok=True)
        subprocess.run(chromium_command(chromium, tmp / "profile", "--hide-scrollbars",
                                        f"--screenshot={shot}", "--window-size=1200,900", page.as_uri()),
                       capture_output=True, timeout=180)
        if not shot.exists():
            problems.append("no screenshot was written")
        else:
            print(f"screenshot: {shot}")
    for problem in problems:
        print("FAIL", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
