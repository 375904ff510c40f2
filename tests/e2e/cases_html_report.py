"""The HTML report: template first, then the output file, then the page."""

from e2e_case import Case, Dir, Reason, failed, log, native, opened_directory, source_file

BASE = {"base.txt": "never read\n"}
TEMPLATE = source_file("templates/baseline.html")
SUCCESS = "HTML file generated successfully.\n"
MISSING = ("Failed to parse template file: "
           + failed("open", "templates/baseline.html", Reason.NO_PATH))


def question(path):
    return f"Output file {path} already exists. Overwrite? (y/n) "


def page(name, args, inputs=None, template=TEMPLATE, **more):
    """Runs `-o html` on the directory "in" with `template` as the template file."""
    files = {**BASE, "in/": Dir(), **{"in/" + n: c for n, c in (inputs or {}).items()},
             **({"templates/baseline.html": template} if template is not None else {}),
             **more.pop("files", {})}
    return Case(name, args=["-d", "in", "-b", "base.txt", "-o", "html"] + args, files=files, **more)


MINIMAL = ('<meta charset="utf-8"><ul>{{#rows}}<li title="{{1}}">{{0}} {{1}}</li>{{/rows}}'
           '{{^rows}}<li>none</li>{{/rows}}</ul>\n')

CASES = [
    page("html report writes the page and the success line", ["-f", "report.html"],
         {"a.csv": 'Path\n"<b>&\'x""</b>"\nsrc/a\n', "b.csv": "Path\nsrc/a\n"},
         template=MINIMAL, stdout=SUCCESS,
         want_files={"report.html": '<meta charset="utf-8"><ul><li title="src/a">1.00 src/a</li>'
                     '<li title="&lt;b&gt;&amp;&#39;x&#34;&lt;/b&gt;">0.50 '
                     '&lt;b&gt;&amp;&#39;x&#34;&lt;/b&gt;</li></ul>\n'}),
    page("html report to the default output path", [], {"a.csv": "Path\nx\n"}, template=MINIMAL,
         stdout=SUCCESS, want_files={"output.csv": '<meta charset="utf-8"><ul><li title="x">1.00 x'
                                                   '</li></ul>\n', "in/output.csv": None}),
    page("shipped template renders a ranking", ["-f", "r.html"],
         {"a.csv": 'Path\n"<script>alert(1)</script>"\n'}, stdout=SUCCESS),
    page("html report of an empty ranking renders the empty test", ["-f", "r.html"],
         {"a.csv": "Path\n"}, template=MINIMAL, stdout=SUCCESS,
         want_files={"r.html": '<meta charset="utf-8"><ul><li>none</li></ul>\n'}),
    page("shipped template renders an empty ranking", ["-f", "r.html"], {"a.csv": "Path\n"},
         stdout=SUCCESS),
    page("html report path is cleaned", ["-f", "./out//sub/../r.html"], {"a.csv": "Path\nx\n"},
         template=MINIMAL, files={"out/sub/": Dir()}, stdout=SUCCESS,
         want_files={"out/r.html": '<meta charset="utf-8"><ul><li title="x">1.00 x</li></ul>\n'}),

    # --- The template is read and checked before the output file is touched.
    page("missing template leaves an existing report as it was", ["-f", "old.html"],
         {"a.csv": "Path\nx\n"}, template=None, stdin="y\n", files={"old.html": "previous"},
         stdout=question("old.html"), exit=1, stderr=log(MISSING),
         want_files={"old.html": "previous"}),
    page("missing template creates no output file", ["-f", "new.html"], {"a.csv": "Path\nx\n"},
         template=None, exit=1, stderr=log(MISSING), want_files={"new.html": None}),
    page("template that is a directory", ["-f", "new.html"], {"a.csv": "Path\nx\n"},
         template=None, files={"templates/baseline.html/": Dir()}, exit=1,
         stderr=log("Failed to parse template file: "
                    + opened_directory("templates/baseline.html")),
         want_files={"new.html": None}),
    page("template with a syntax error", ["-f", "old.html"], {"a.csv": "Path\nx\n"},
         template='<meta charset="utf-8">\n{{#rows}}{{1}}', stdin="y\n",
         files={"old.html": "previous"}, stdout=question("old.html"), exit=1,
         stderr=log("Failed to parse template file: "
                    "baseline.html:2:1: {{#rows}} is never closed with {{/rows}}"),
         want_files={"old.html": "previous"}),
    page("unsafe template is refused before the output file", ["-f", "new.html"],
         {"a.csv": "Path\nx\n"}, template='<meta charset="utf-8">{{#rows}}<td title={{1}}>{{/rows}}',
         exit=1, want_files={"new.html": None},
         stderr=log("Failed to execute template: baseline.html:1:42: cannot insert {{1}} "
                    "in the unquoted value of title in <td>")),
    page("template asking for data the table lacks", ["-f", "new.html"], {"a.csv": "Path\nx\n"},
         template='<meta charset="utf-8">{{#rows}}{{2}}{{/rows}}', exit=1,
         want_files={"new.html": None},
         stderr=log("Failed to execute template: baseline.html:1:32: "
                    "{{2}}: a row has only the cells 0 (share) and 1 (value)")),

    # --- Output file failures.
    page("html report into a missing directory", ["-f", "nodir/r.html"], {"a.csv": "Path\nx\n"},
         exit=1, stderr=log("Failed to create output file nodir/r.html: "
                            + failed("open", native("nodir/r.html"), Reason.NO_PATH))),
    *[page(f"html report to a full device, {size}", ["-f", "/dev/full"], inputs, stdin="y\n",
           stdout=question("/dev/full"), exit=1,
           stderr=log("Failed to execute template: "
                      + failed("write", native("/dev/full"), Reason.DISK_FULL)))
      for size, inputs in [("small page", {"a.csv": "Path\nx\n"}),
                           ("page larger than the buffer",
                            {"a.csv": "Path\n" + "".join(f"value {i}\n" for i in range(5000))})]],
]
