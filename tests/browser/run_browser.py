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
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from devtools import NEXT_FRAME, Chromium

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

# The start of the probe scripts of the hostile pages: the expectations, the
# check list, and an element's structure as tag names and attribute counts.
PROBE_HELPERS = """EXPECTED
  var out = [];
  var check = function (name, ok) { out.push(name + ":" + (ok ? "ok" : "FAIL")); };
  var signature = function (s) {
    return Array.from(s.querySelectorAll("*")).map(function (e) {
      return e.tagName + "/" + e.attributes.length;
    }).join(",");
  };"""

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
  PROBE_HELPERS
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

# Templates that an outside review found running script or changing the page
# with a hostile value, each as the engine now accepts it (the frameset, the
# select, the column template, the unfinished escapes and the statement start
# taken away): values that would have run script there must show as text.
VARIANT_PAYLOADS = [
    b"x onload=alert(1) src=about:blank",
    b"x onerror=alert(1) src=x",
    b'" autofocus onfocus=alert(1) x="',
    b"\x1b$B<b>bold</b>\x1b(B",
    b"use strict",
    b"getElementById",
    b"22",
    b"0041 x",
    b"pwn",
    b"-new pwn-",
    b"document.open",
    b"</script><script>pwn()</script>",
]

VARIANTS_TEMPLATE = """<!DOCTYPE html><html><head><meta charset="utf-8">FLAG_SCRIPT
<script>window.ROWS = [];
window.pwn = function () { document.documentElement.setAttribute("data-pwned", "1"); };</script>
<title>{{#rows}}<frame title={{1}}>{{/rows}}</title>
<base href="https://example.org/base/">
</head><body>
{{#rows}}<section class="row">
<textarea><frame title={{1}}></textarea>
<select><option title="{{1}}">{{1}}</option></select>
<template><col></template><title><img title={{1}}></title>
<p class="c0">{{1}}</p>
<script>ROWS.push({s: "\\x41{{1}}", k: { {{1}}: 1 }, e: [{{1}}]});
window.cur = function () { return ROWS[ROWS.length - 1]; };</script>
<p class="s" style="font-family: '\\41 {{1}}'">s</p>
<a class="u" href="{{1}}">u</a>
<script>#!`
var h = "{{1}}"; cur().h = h; cur().r = [/"/.source, typeof /'/, "{{1}}"];
cur().d = (function () { "use strict"; var f = function () { return "x{{1}}"; }; return f(); })();
</script>
<script type="application/json" class="j">{"v": "{{1}}", "w": [{{1}}]}</script>
<p class="bar" style="width: calc({{0}} * 200px)">bar</p>
<p class="after">end</p></section>
{{/rows}}
<pre id="result"></pre>
<script>
(function () {
  PROBE_HELPERS
  var rows = document.querySelectorAll("section.row");
  check("row count", rows.length === EXPECT.length && ROWS.length === EXPECT.length);
  check("no frame, no frameset", document.querySelectorAll("frame, frameset").length === 0 &&
        document.body !== null && document.body.tagName === "BODY");
  check("root attributes", document.documentElement.attributes.length === 0);
  check("head title", document.querySelector("head > title").textContent ===
        EXPECT.map(function (e) { return "<frame title=" + e.html + ">"; }).join(""));
  check("named access untouched", typeof document.getElementById === "function");
  var reference = signature(rows[0]);
  for (var i = 0; i < rows.length && i < EXPECT.length; i++) {
    var e = EXPECT[i], r = rows[i], n = "row " + i;
    check(n + " structure", signature(r) === reference && r.lastElementChild.className === "after");
    check(n + " textarea", r.querySelector("textarea").textContent === "<frame title=" + e.html + ">");
    var option = r.querySelector("option");
    check(n + " option", option.getAttribute("title") === e.html && option.textContent === e.html);
    var title = r.querySelector("title");
    check(n + " title after a column template", title.textContent === "<img title=" + e.html + ">" &&
          title.children.length === 0);
    check(n + " text", r.querySelector("p.c0").textContent === e.html);
    check(n + " JS after a finished escape", ROWS[i].s === "A" + e.js);
    check(n + " JS object key", Object.keys(ROWS[i].k).length === 1 && Object.keys(ROWS[i].k)[0] === e.js);
    check(n + " JS array", ROWS[i].e.length === 1 && ROWS[i].e[0] === e.js);
    var s = r.querySelector("p.s");
    check(n + " CSS after a finished escape", s.style.length === 1 && s.style.backgroundImage === "");
    var u = r.querySelector("a.u");
    check(n + " URL against an https base", u.getAttribute("href") === e.href && u.protocol === "https:");
    check(n + " JS after a hashbang and regexes", ROWS[i].h === e.js && ROWS[i].r[0] === '"' &&
          ROWS[i].r[1] === "object" && ROWS[i].r[2] === e.js && ROWS[i].d === "x" + e.js);
    var data = JSON.parse(r.querySelector("script.j").textContent);
    check(n + " JSON data block", data.v === e.js && data.w.length === 1 && data.w[0] === e.js);
    check(n + " share in CSS code", getComputedStyle(r.querySelector("p.bar")).width ===
          Math.round(parseFloat(e.share) * 200) + "px");
  }
  document.getElementById("result").textContent = out.join(String.fromCharCode(10));
})();
</script></body></html>
"""

# Templates refused before the output file is touched: each is an attack of
# the review, run with a value that would carry it out.
REFUSED_TEMPLATES = {
    "frameset":
        '<!DOCTYPE html>\n<meta charset="utf-8">\n<frameset>\n'
        '<title>{{#rows}}<frame title={{1}}>{{/rows}}</title>\n</frameset>',
    "textarea in a frameset":
        '<meta charset="utf-8"><frameset><textarea>{{#rows}}<frame title={{1}}>{{/rows}}</textarea>',
    "title after a frameset":
        '<meta charset="utf-8"><frameset></frameset><title>{{#rows}}<html title={{1}}>{{/rows}}</title>',
    "title inside select":
        '<meta charset="utf-8"><select><title>{{#rows}}<option title={{1}}>{{/rows}}</title></select>',
    "title after col in a template":
        '<meta charset="utf-8"><template><col><title>{{#rows}}<img title={{1}}>{{/rows}}</title>'
        '</template>',
    "noscript":
        '<meta charset="utf-8"><noscript><style></noscript>{{#rows}}{{1}}{{/rows}}</style>',
    "competing encoding declaration":
        '<meta charset="iso-2022-jp"><meta charset="utf-8">{{#rows}}<p>{{1}}</p>{{/rows}}',
    "http-equiv encoding declaration":
        '<meta http-equiv="Content-Type" content="text/html; charset=iso-2022-jp">'
        '<meta charset="utf-8">{{#rows}}<p>{{1}}</p>{{/rows}}',
    "duplicate script type":
        '<meta charset="utf-8"><script type="importmap" type="module">'
        '{"imports": {"a": {{#rows}}{{1}}{{/rows}}}}</script>',
    "javascript base":
        '<meta charset="utf-8"><base href="javascript://x/">{{#rows}}<a href="{{1}}">x</a>{{/rows}}',
    "unfinished JS escape":
        '<meta charset="utf-8"><script>{{#rows}}var v = "\\x{{1}}";{{/rows}}</script>',
    "unfinished CSS escape":
        '<meta charset="utf-8"><style>{{#rows}}p { content: "\\0000{{1}}" }{{/rows}}</style>',
    "value at a script's statement start":
        '<meta charset="utf-8"><script>{{#rows}}{{1}}; x = 1;{{/rows}}</script>',
    "value in name":
        '<meta charset="utf-8">{{#rows}}<img name="{{1}}">{{/rows}}',
    # A "/" that the browser reads as a regex where a division was assumed,
    # and the reverse: the value ran as the name of a function.
    "regex after debugger and a line end":
        '<meta charset="utf-8"><script>function pwn() { alert(1); }</script>'
        '{{#rows}}<script>debugger\n/"/+{{1}}``//"</script>{{/rows}}',
    "regex after a declaration and a line end, in a handler":
        '<meta charset="utf-8">{{#rows}}<img src="x" onerror="var q&#10;/&quot;/+{{1}}``//&quot;">{{/rows}}',
    "regex after break":
        '<meta charset="utf-8">{{#rows}}<script>for (;;) { break\n/"/+{{1}}``//"\n}</script>{{/rows}}',
    "division after of as a name":
        '<meta charset="utf-8"><script>function pwn() { alert(1); }</script>'
        '{{#rows}}<script>var of = 1; var y = of /"/ + {{1}} + /"/ + 1;</script>{{/rows}}',
    "division after yield as a name":
        '<meta charset="utf-8">{{#rows}}<script>var yield = 1; var y = yield /"/ + {{1}} + /"/ + 1;</script>'
        '{{/rows}}',
    # A string of the template's own that the value makes "use strict".
    "directive in a function body":
        '<meta charset="utf-8">{{#rows}}<script>(function () { \'{{1}}\'; x = 1; })()</script>{{/rows}}',
    "directive at a script's start":
        '<meta charset="utf-8">{{#rows}}<script>"{{1}}"; x = 1;</script>{{/rows}}',
    "second directive":
        '<meta charset="utf-8">{{#rows}}<script>\'a\'; \'{{1}}\'; x = 1;</script>{{/rows}}',
    "directive in a handler":
        '<meta charset="utf-8">{{#rows}}<button onclick="\'{{1}}\'; x = 1">b</button>{{/rows}}',
    # Structure decided by a value: a shadow root, foster parenting, text that
    # closes the head or a column group, formatting elements the browser reopens.
    "shadowrootmode":
        '<meta charset="utf-8"><body>{{#rows}}<div><template shadowrootmode="{{1}}"><p>x</p>'
        '</template></div>{{/rows}}',
    "input type in a table":
        '<meta charset="utf-8"><body><table>{{#rows}}<input type="{{1}}">{{/rows}}<tr><td>x</td></tr></table>',
    "text in the head":
        '<meta charset="utf-8">{{#rows}}{{1}}{{/rows}}<link rel="stylesheet" href="a.css"><body>',
    "text in a column group":
        '<meta charset="utf-8"><body><table><colgroup>{{#rows}}{{1}}{{/rows}}<col></colgroup></table>',
    "text in a table row":
        '<meta charset="utf-8"><body><table><tr>{{#rows}}{{1}}{{/rows}}<td>x</td></tr></table>',
    "formatting elements left open in a loop":
        '<meta charset="utf-8"><body><p>{{#rows}}<b class="{{1}}">{{/rows}}</p>',
    "formatting element reopened at a value":
        '<meta charset="utf-8"><body><p><b>x</p>{{#rows}}{{1}}{{/rows}}',
}


def check_refused(binary: Path, tmp: Path) -> list:
    """Runs each refused template: exit 1, "Failed to execute template: ..."
    and an existing output file unchanged."""
    problems = []
    values = [b"x onload=alert(1) src=about:blank", b"\x1b$B", b"use strict", b"getElementById", b"pwn",
              b"open", b"-new pwn-", b"hidden"]
    for number, (name, template) in enumerate(REFUSED_TEMPLATES.items()):
        work = tmp / f"refused{number}"
        (work / "templates").mkdir(parents=True)
        (work / "templates" / "baseline.html").write_text(template, encoding="utf-8")
        (work / "in").mkdir()
        (work / "in" / "a.csv").write_bytes(csv_file(values))
        (work / "base.txt").write_text("x")
        (work / "page.html").write_bytes(b"previous page")
        run = subprocess.run([str(binary), "-d", "in", "-b", "base.txt", "-o", "html", "-f", "page.html"],
                             cwd=work, capture_output=True, input=b"y\n", timeout=60)
        question = b"Output file page.html already exists. Overwrite? (y/n) "
        if (run.returncode != 1 or b"Failed to execute template: baseline.html:" not in run.stderr
                or run.stdout not in (b"", question)
                or (work / "page.html").read_bytes() != b"previous page"):
            problems.append(f"refused template, {name}: exit {run.returncode}, "
                            f"{run.stdout!r} {run.stderr!r}")
    print(f"refused templates: {len(REFUSED_TEMPLATES) - len(problems)} of {len(REFUSED_TEMPLATES)} "
          "refused before the output file was touched")
    return problems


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
// The page reads its rows while the browser parses them: the probe starts
// once the page is parsed, after the page's own handler of that moment.
document.addEventListener("DOMContentLoaded", function () {
  EXPECTED
  var out = [];
  var check = function (name, ok) { out.push(name + ":" + (ok ? "ok" : "FAIL")); };
  var same = function (a, b) { return a.length === b.length && a.every(function (x, i) { return x === b[i]; }); };
  var table = document.getElementById("table");
  var bodyRows = function () { return Array.from(table.querySelectorAll(":scope > tbody > tr")); };
  // The screen shows a window onto the rows; the print view draws them all
  // (up to its limit), so the probe reads them there.
  var printed = function (read) {
    window.dispatchEvent(new Event("beforeprint"));
    var result = read(bodyRows());
    window.dispatchEvent(new Event("afterprint"));
    return result;
  };
  var values = function () {
    return printed(function (rows) { return rows.map(function (tr) { return tr.cells[1].textContent; }); });
  };
  var visible = values;
  // The bar's length in hundredths, as the style sheet works it out from the share text.
  var barLength = function (cell) {
    var style = getComputedStyle(cell);
    return 10 * parseInt(style.getPropertyValue("--tenths"), 10) + parseInt(style.getPropertyValue("--hundredths"), 10);
  };
  var ranking = EXPECT.map(function (e) { return e.html; });
  check("screen draws a window of rows", EXPECT.length < 50 || bodyRows().length < 50);
  printed(function (rows) {
    check("row count", rows.length === EXPECT.length);
    for (var i = 0; i < rows.length && i < EXPECT.length; i++) {
      var cell = rows[i].cells[1];
      check("row " + i + " value", cell.textContent === EXPECT[i].html && cell.children.length === 0 &&
            rows[i].cells.length === 2);
      check("row " + i + " share", rows[i].cells[0].textContent === EXPECT[i].share &&
            barLength(rows[i].cells[0]) === Math.round(parseFloat(EXPECT[i].share) * 100));
    }
  });
  check("count of values", document.getElementById("count-all").textContent === EXPECT.length.toLocaleString("en"));
  if (EXPECT.length > 0) {
    var lowest = EXPECT[EXPECT.length - 1].share;
    var counted = function (share) {
      return EXPECT.filter(function (e) { return e.share === share; }).length.toLocaleString("en");
    };
    check("counts in every file and at the lowest share",
          document.getElementById("count-full").textContent === counted("1.00") &&
          document.getElementById("count-rare").textContent === counted(lowest) &&
          document.querySelector(".lowest").textContent === ", " + lowest);
  }
  var finish = function () {
    check("no payload ran", !document.documentElement.hasAttribute("data-pwned"));
    check("no script error", !document.documentElement.hasAttribute("data-jserror"));
    document.getElementById("result").textContent = out.join(String.fromCharCode(10));
  };
  if (EXPECT.length === 0) {
    var empty = document.querySelector(".empty");
    check("empty message shown", empty !== null && empty.offsetParent !== null);
    check("empty table hidden", getComputedStyle(document.querySelector("table")).display === "none");
    check("counts of nothing, no lowest share", ["count-full", "count-rare"].every(function (id) {
      return document.getElementById(id).textContent === "0"; }) &&
      getComputedStyle(document.querySelector(".lowest")).display === "none");
    finish();
    return;
  }
  var buttons = document.querySelectorAll("thead button");
  var byValue = ranking.slice().sort();
  // First while the page has read only its first screen of rows: the end of
  // the ranking is taken from the page without reading up to it.
  buttons[0].click();
  check("sort by share ascending", same(values(), ranking.slice().reverse()));
  buttons[0].click();
  check("sort by share descending", same(values(), ranking));
  buttons[1].click();
  check("sort by value ascending", same(values(), byValue));
  buttons[1].click();
  check("sort by value descending", same(values(), byValue.slice().reverse()));
  buttons[0].click();
  check("sort by share restores the ranking", same(values(), ranking));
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
});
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


# Read in the live page over the debugging pipe: the row drawn at the top of
# the table's visible part (its place in the order shown), the last row
# drawn, and what printing and the colour scheme change.
INTERACTION_STATE = """(function () {
  var table = document.getElementById("table");
  var head = table.tHead.getBoundingClientRect().bottom;
  var rows = Array.from(table.tBodies[0].rows);
  var top = rows.find(function (tr) { return tr.getBoundingClientRect().bottom > head + 1; });
  var last = rows[rows.length - 1];
  return {
    drawn: rows.length,
    top: top ? Number(top.getAttribute("aria-rowindex")) - 2 : -1,
    topValue: top ? top.cells[1].textContent : null,
    lastValue: last ? last.cells[1].textContent : null,
    lastInView: last ? last.getBoundingClientRect().bottom <= innerHeight : false,
    rowCount: table.getAttribute("aria-rowcount"),
    shown: document.getElementById("shown").textContent,
    focus: document.activeElement.id,
    controls: getComputedStyle(document.querySelector(".controls")).display,
    note: document.getElementById("print-note").textContent,
    noteShown: getComputedStyle(document.getElementById("print-note")).display !== "none",
    background: getComputedStyle(document.documentElement).backgroundColor,
    flags: document.documentElement.getAttributeNames().join(" ")
  };
})()"""


def check_interaction(chromium: str, binary: Path, baseline: str, tmp: Path) -> list:
    """The default page with more rows than it prints, driven with real key
    presses: focus starts on the filter, Home, End, Page Down and the arrow
    keys scroll the rows, printing draws the rows up to its limit with a
    note, and the colours follow the system's light or dark preference."""
    values = [b"row %05d" % i for i in range(6000)]
    files = {"a.csv": csv_file(values), "b.csv": csv_file(values[:2000])}
    page = render(binary, tmp / "interaction", with_probe(baseline, ""), files)
    ranking = [v.decode() for v in values]
    problems = []

    def expect(name, ok, state):
        if not ok:
            problems.append(f"page driven by keys: {name}: {state}")

    browser = Chromium(chromium, tmp / "profile-keys", "1000,700")
    try:
        browser.call("Emulation.setFocusEmulationEnabled", {"enabled": True}, session=True)
        browser.open(page)
        browser.evaluate(NEXT_FRAME)
        state = browser.evaluate(INTERACTION_STATE)
        expect("focus on the filter", state["focus"] == "filter", state)
        expect("rows announced", state["rowCount"] == "6001", state)
        expect("a window of rows", 0 < state["drawn"] < 100 and state["topValue"] == ranking[0] and
               state["shown"] == "", state)
        browser.evaluate("document.activeElement.blur()")
        browser.press("End")
        state = browser.evaluate(INTERACTION_STATE)
        expect("End shows the last row", state["lastValue"] == ranking[-1] and state["lastInView"], state)
        browser.press("Home")
        state = browser.evaluate(INTERACTION_STATE)
        expect("Home shows the first row", state["top"] == 0 and state["topValue"] == ranking[0], state)
        browser.press("PageDown")
        browser.press("PageDown")
        paged = browser.evaluate(INTERACTION_STATE)
        expect("Page Down moves by screens", paged["top"] > 10 and paged["topValue"] == ranking[paged["top"]],
               paged)
        for _ in range(3):
            browser.press("ArrowDown")
        state = browser.evaluate(INTERACTION_STATE)
        expect("arrow keys move by lines", paged["top"] < state["top"] <= paged["top"] + 4, state)
        browser.call("Emulation.setEmulatedMedia", {"media": "print"}, session=True)
        browser.evaluate('window.dispatchEvent(new Event("beforeprint"))')
        state = browser.evaluate(INTERACTION_STATE)
        expect("print view", state["drawn"] == 5000 and state["controls"] == "none" and state["noteShown"]
               and "first 5,000 of 6,000" in state["note"], state)
        browser.evaluate('window.dispatchEvent(new Event("afterprint"))')
        browser.call("Emulation.setEmulatedMedia", {"media": ""}, session=True)
        state = browser.evaluate(INTERACTION_STATE)
        expect("screen again after printing", state["drawn"] < 100 and not state["noteShown"], state)
        backgrounds = []
        for scheme in ("light", "dark"):
            browser.call("Emulation.setEmulatedMedia",
                         {"features": [{"name": "prefers-color-scheme", "value": scheme}]}, session=True)
            backgrounds.append(browser.evaluate(INTERACTION_STATE)["background"])
        expect("light and dark colours", backgrounds == ["rgb(247, 247, 245)", "rgb(21, 23, 26)"], backgrounds)
        state = browser.evaluate(INTERACTION_STATE)
        expect("no payload ran, no script error", "data-pwned" not in state["flags"] and
               "data-jserror" not in state["flags"], state)
    finally:
        browser.close()
    print(f"page driven by keys: {10 - len(problems)} of 10 checks passed")
    return problems


# Put in the head of a big page: at the first frame that shows rows, notes
# what the page says then, and asks for the sorts of SORT_CLICKS (heading
# numbers) and a filter.
PARSING_PROBE = """<script>
window.whileParsing = new Promise(function (resolve) {
  var look = function () {
    var table = document.getElementById("table");
    var row = document.querySelector("#rows > tr");
    if (row === null || document.documentElement.classList.contains("loading")) {
      requestAnimationFrame(look);
      return;
    }
    var seen = { parsing: document.readyState === "loading", rowCount: table.getAttribute("aria-rowcount"),
                 busy: table.getAttribute("aria-busy"), first: row.cells[1].textContent,
                 counts: ["count-all", "count-full", "count-rare"].map(function (id) {
                   return document.getElementById(id).textContent; }) };
    // Every text the count of shown rows takes, from here on.
    seen.shownTexts = [];
    new MutationObserver(function () {
      seen.shownTexts.push(document.getElementById("shown").textContent);
    }).observe(document.getElementById("shown"), { childList: true, characterData: true, subtree: true });
    window.dispatchEvent(new Event("beforeprint"));
    seen.printed = document.querySelectorAll("#rows > tr").length;
    seen.printNote = document.getElementById("print-note").textContent;
    window.dispatchEvent(new Event("afterprint"));
    SORT_CLICKS.forEach(function (column) { document.querySelectorAll("thead button")[column].click(); });
    var filter = document.getElementById("filter");
    filter.value = "7";
    filter.dispatchEvent(new Event("input"));
    resolve(seen);
  };
  requestAnimationFrame(look);
});
</script>
"""

AFTER_PARSING = """(async function () {
  var seen = await window.whileParsing;
  var table = document.getElementById("table");
  while (table.hasAttribute("aria-busy")) {
    await new Promise(function (r) { setTimeout(r, 20); });
  }
  await NEXT_FRAME;
  var row = document.querySelector("#rows > tr");
  seen.after = { rowCount: table.getAttribute("aria-rowcount"),
                 counts: ["count-all", "count-full", "count-rare"].map(function (id) {
                   return document.getElementById(id).textContent; }),
                 shown: document.getElementById("shown").textContent, first: row ? row.cells[1].textContent : null,
                 sorted: table.tHead.rows[0].cells[1].getAttribute("aria-sort"),
                 flags: document.documentElement.getAttributeNames().join(" ") };
  return seen;
})()"""


def check_while_parsing(chromium: str, binary: Path, baseline: str, tmp: Path) -> list:
    """A page big enough that the browser parses it over many frames: the
    first rows show while it parses, with the counts, the row count once it
    is parsed, and a sort and a filter asked for meanwhile apply to all rows.
    Without the sort, the filter shows the matches among the rows read so
    far, says so, and grows to all."""
    count = 300000
    values = [b"item %06d" % i for i in range(count)]
    files = {"a.csv": csv_file(values), "b.csv": csv_file(values[::3])}
    ranking = [v.decode() for v in values[::3]] + [v.decode() for i, v in enumerate(values) if i % 3]
    matches = [v for v in ranking if "7" in v]
    problems = []
    for sort in (True, False):
        probe = PARSING_PROBE.replace("SORT_CLICKS", "[1]" if sort else "[]")
        template = with_probe(baseline, "").replace("</head>", probe + "</head>", 1)
        page = render(binary, tmp / f"parsing-{sort}", template, files)
        browser = Chromium(chromium, tmp / "profile-parsing", "1000,700")
        try:
            browser.open(page)
            seen = browser.evaluate(AFTER_PARSING)
        finally:
            browser.close()
        after = seen["after"]
        texts = seen["shownTexts"]
        partial = [t for t in texts if t.endswith("% searched…")]
        checks = {
            "first rows drawn while parsing": seen["parsing"] and seen["first"] == ranking[0],
            "row count unknown while parsing": seen["rowCount"] == "-1" and seen["busy"] == "true",
            "a sort waits for the rows": not sort or texts[0] == "Reading all rows…",
            "printing says what it prints": 200 <= seen["printed"] <= 5000 and seen["printNote"] ==
            f"Printed while the page was loading: the first {seen['printed']:,} rows.",
            "counts with the first rows, row count once parsed": after["rowCount"] == str(count + 1)
            and seen["counts"] == after["counts"] == [f"{count:,}", f"{len(values[::3]):,}",
                                                      f"{count - len(values[::3]):,}"],
            "sort and filter applied to all rows": after["sorted"] == ("ascending" if sort else None)
            and after["first"] == (min(matches) if sort else matches[0])
            and after["shown"] == f"{len(matches):,} of {count:,} shown" and texts[-1] == after["shown"],
            # By value the filter needs all rows first; by share it shows the
            # matches among the rows read so far, a growing count.
            "a filter grows with the rows read": (partial == []) if sort else
            (partial != [] and [int(t.split()[0].replace(",", "")) for t in partial] ==
             sorted(int(t.split()[0].replace(",", "")) for t in partial)),
            "no payload ran, no script error": "data-pwned" not in after["flags"] and "data-jserror" not in after["flags"],
        }
        label = "page read while parsed" + (", sorted by value" if sort else "")
        failed = [f"{label}: {name}: {seen}" for name, ok in checks.items() if not ok]
        print(f"{label}: {len(checks) - len(failed)} of {len(checks)} checks passed")
        problems += failed
    return problems


# Filter text, and the values it must show of FOLDING_VALUES: case folded as
# Unicode's default full folding does.
FOLDING_VALUES = ["ΟΔΟΣ", "οδος", "σοφία", "Straße", "STRASSE", "strasse", "İstanbul", "Istanbul",
                  "ıstanbul", "KIRMIZI", "ﬁle", "ſtop", "Kelvin"]
FOLDING_CASES = [
    ("Σ", ["ΟΔΟΣ", "οδος", "σοφία"]),
    ("σ", ["ΟΔΟΣ", "οδος", "σοφία"]),
    ("ς", ["ΟΔΟΣ", "οδος", "σοφία"]),
    ("οδοσ", ["ΟΔΟΣ", "οδος"]),
    ("ΣΟΦΊΑ", ["σοφία"]),
    ("ß", ["Straße", "STRASSE", "strasse"]),
    ("ẞ", ["Straße", "STRASSE", "strasse"]),
    ("ss", ["Straße", "STRASSE", "strasse"]),
    ("STRAßE", ["Straße", "STRASSE", "strasse"]),
    # İ folds to i and a combining dot above; the dotless ı folds to itself.
    ("İ", ["İstanbul"]),
    ("İSTANBUL", ["İstanbul"]),
    ("ISTANBUL", ["Istanbul"]),
    ("ı", ["ıstanbul"]),
    ("kırmızı", []),
    ("kirmizi", ["KIRMIZI"]),
    ("FI", ["ﬁle"]),
    ("ST", ["Straße", "STRASSE", "strasse", "İstanbul", "Istanbul", "ıstanbul", "ſtop"]),
    ("\u212a", ["KIRMIZI", "Kelvin"]),
]

FOLDING_RUN = """(async function (cases) {
  var filter = document.getElementById("filter");
  var out = [];
  for (var c of cases) {
    filter.value = c[0];
    filter.dispatchEvent(new Event("input"));
    await NEXT_FRAME;
    await NEXT_FRAME;
    out.push(Array.from(document.querySelectorAll("#rows > tr")).map(function (tr) {
      return tr.cells[1].textContent; }));
  }
  return out;
})"""

# The width of the value column and of the page at a phone's width.
NARROW_LAYOUT = """(function () {
  var tr = document.querySelector("#rows > tr");
  var sheet = document.getElementById("sheet").getBoundingClientRect();
  return { row: tr.getBoundingClientRect().width, share: tr.cells[0].getBoundingClientRect().width,
           page: document.documentElement.scrollWidth, sheet: sheet.right,
           background: getComputedStyle(document.documentElement).backgroundColor,
           flags: document.documentElement.getAttributeNames().join(" ") };
})()"""


def check_folding_and_narrow(chromium: str, binary: Path, baseline: str, tmp: Path) -> list:
    """Filter text matches values as case folding says, in every script; at
    390 px, in light and dark colours, the page fits the width and the value
    column gets most of it."""
    files = {"a.csv": csv_file([v.encode() for v in FOLDING_VALUES])}
    page = render(binary, tmp / "folding", with_probe(baseline, ""), files)
    problems = []
    browser = Chromium(chromium, tmp / "profile-folding", "390,844")
    try:
        # A headless window is at least 500 px wide: the phone is emulated.
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True}, session=True)
        browser.open(page)
        shown = browser.evaluate(FOLDING_RUN + "(" + json.dumps(FOLDING_CASES) + ")")
        for (needle, want), got in zip(FOLDING_CASES, shown):
            if sorted(got) != sorted(want):
                problems.append(f"case folding: {needle!r} showed {got}, not {want}")
        browser.evaluate('(function () { var f = document.getElementById("filter"); f.value = "";'
                         ' f.dispatchEvent(new Event("input")); })()')
        browser.evaluate(NEXT_FRAME)
        for scheme in ("light", "dark"):
            browser.call("Emulation.setEmulatedMedia",
                         {"features": [{"name": "prefers-color-scheme", "value": scheme}]}, session=True)
            layout = browser.evaluate(NARROW_LAYOUT)
            if not (layout["page"] <= 390 and layout["sheet"] <= 390 and
                    layout["row"] - layout["share"] >= 0.7 * layout["row"]):
                problems.append(f"narrow layout, {scheme}: {layout}")
        if "data-pwned" in layout["flags"] or "data-jserror" in layout["flags"]:
            problems.append(f"case folding and narrow layout: a script error: {layout}")
    finally:
        browser.close()
    print(f"case folding: {len(FOLDING_CASES)} filters, narrow layout light and dark: "
          f"{len(problems)} failures")
    return problems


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
        hostile = HOSTILE_TEMPLATE.replace("PROBE_HELPERS", PROBE_HELPERS).replace(
            "EXPECTED", expected_script(expected))
        page = render(args.binary, tmp / "hostile", hostile, files)
        problems += check_page(chromium, page, tmp, "hostile values in every context")

        problems += check_refused(args.binary, tmp)
        variant_files, variant_shares = ranked_inputs(VARIANT_PAYLOADS)
        variant_expected = [{"html": sanitised(v), "js": sanitised(v), "href": url_filter(sanitised(v)),
                             "share": share} for v, share in zip(VARIANT_PAYLOADS, variant_shares)]
        variants = VARIANTS_TEMPLATE.replace("FLAG_SCRIPT", FLAG_SCRIPT).replace(
            "PROBE_HELPERS", PROBE_HELPERS).replace("EXPECTED", expected_script(variant_expected))
        page = render(args.binary, tmp / "variants", variants, variant_files)
        problems += check_page(chromium, page, tmp, "accepted variants of refused templates")

        # The page writes its first rows as HTML and the rest as JSON blocks:
        # split after the first row, in blocks of two rows, the same checks
        # read the others from the blocks.
        split = baseline.replace("{{#rows first 1000}}", "{{#rows first 1}}").replace(
            "{{#rows after 1000}}", "{{#rows after 1}}").replace("{{#every 2000}}", "{{#every 2}}")
        assert split.count("{{#rows first 1}}") == split.count("{{#rows after 1}}") == 1
        assert split.count("{{#every 2}}") == 1
        default_expected = [{"html": e["html"], "share": s} for e, s in zip(expected, shares)]
        probe = DEFAULT_PROBE.replace("EXPECTED", expected_script(default_expected))
        for name, template in (("", baseline), (", split after the first row, blocks of two", split)):
            page = render(args.binary, tmp / f"default{len(name)}", with_probe(template, probe), files)
            problems += check_page(chromium, page, tmp, "default page with hostile values" + name)

        # More rows than one body of the page holds, so sorting and filtering
        # move rows between bodies.
        many = [(b"Script %03d" if i % 7 == 0 else b"value %03d") % i for i in range(300)]
        files, shares = ranked_inputs(many)
        many_expected = [{"html": v.decode(), "share": s} for v, s in zip(many, shares)]
        probe = DEFAULT_PROBE.replace("EXPECTED", expected_script(many_expected))
        for name, template in (("", baseline), (", split after the first row, blocks of two", split)):
            page = render(args.binary, tmp / f"many{len(name)}", with_probe(template, probe), files)
            problems += check_page(chromium, page, tmp, "default page, 300 rows" + name)

        problems += check_interaction(chromium, args.binary, baseline, tmp)
        problems += check_while_parsing(chromium, args.binary, baseline, tmp)
        problems += check_folding_and_narrow(chromium, args.binary, baseline, tmp)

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
