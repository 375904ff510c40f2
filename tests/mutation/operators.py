"""One-line mutants of a C++ source, by operator.

Each mutant changes one line of the file. The operators are the faults a
developer makes: a comparison flipped or moved by one, a term of `&&` or
`||` dropped, an integer constant off by one, a statement left out and a
condition negated. The source is clang-formatted, so binary operators stand
between blanks (`a < b`) while template brackets do not (`vector<int>`);
that, with string literals and comments masked, is all the parsing needed.
"""

import dataclasses
import re


@dataclasses.dataclass(frozen=True)
class Mutant:
    file: str  # relative to the repository
    line: int  # 1-based
    operator: str
    original: str  # the whole line, without its line end
    mutated: str

    def key(self):
        """What identifies the mutant across edits elsewhere in the file."""
        return (self.file, self.original.strip(), self.mutated.strip())


def mask(line):
    """The line with the inside of string and character literals and any
    comment replaced by blanks, so that no operator is found in them; the
    length and every other position stay."""
    out = []
    i = 0
    quote = None
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\" and i + 1 < len(line):
                out.append("  ")
                i += 2
                continue
            if c == quote:
                quote = None
                out.append(c)
            else:
                out.append(" ")
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and line[i - 1].isdigit():
                out.append(c)
            else:
                quote = c
                out.append(c)
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


COMPARISONS = {
    " < ": [" <= ", " > "],
    " <= ": [" < "],
    " > ": [" >= ", " < "],
    " >= ": [" > "],
    " == ": [" != "],
    " != ": [" == "],
}
COMPARISON = re.compile(r" (?:<=|>=|==|!=|<|>) ")
LOGICAL = re.compile(r" (?:&&|\|\|) ")
INTEGER = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|\d[\d']*)([uUlLzZ]*)(?![\w.'])")
CONDITION = re.compile(r"\b(if|while)(?: constexpr)? \(")
# A line that declares something: leaving it out does not compile, so it is
# no mutant worth a build.
DECLARATION = re.compile(
    r"^(?:const\b|constexpr\b|static\b|auto\b|using\b|return\b|"
    r"(?:[A-Za-z_][\w:]*(?:<.*>)?[\s&*]+)+[A-Za-z_]\w*\s*(?:=|\{|;|\(|\[))")


def closing(text, start, step):
    """Where the operand beginning at `start` ends, scanning in direction
    `step` (1 or -1) until a bracket closes past depth zero or a separator
    at depth zero: the index just past the operand's far end."""
    depth = 0
    i = start
    opening, closing_ = ("([{", ")]}") if step == 1 else (")]}", "([{")
    while 0 <= i < len(text):
        c = text[i]
        if c in opening:
            depth += 1
        elif c in closing_:
            if depth == 0:
                return i
            depth -= 1
        elif depth == 0:
            if c in ",;?" or (c == ":" and text[i - 1 : i + 1] != "::" and text[i : i + 2] != "::"):
                return i
            if step == 1 and (text.startswith(" && ", i) or text.startswith(" || ", i)):
                return i
            if step == -1 and i >= 3 and (text[i - 3 : i + 1] in (" && ", " || ")):
                return i + 1
            if step == -1 and text[i - 6 : i + 1] in ("return ",):
                return i + 1
            if step == -1 and (text[i - 1 : i + 1] == "= " and text[i - 2 : i - 1] not in "=!<>"):
                return i + 1
        i += step
    return len(text) if step == 1 else 0


def balanced(text):
    return all(text.count(a) == text.count(b) for a, b in ("()", "[]", "{}"))


def line_mutants(file, number, line, previous):
    """Every mutant of one line; `previous` is the last code line before it."""
    masked = mask(line)
    stripped = masked.strip()
    if not stripped or stripped.startswith(("#", "*", "/*")) or "static_assert" in masked:
        return []
    found = []

    def add(operator, start, end, replacement):
        mutated = line[:start] + replacement + line[end:]
        if mutated != line:
            found.append(Mutant(file, number, operator, line, mutated))

    for match in COMPARISON.finditer(masked):
        for other in COMPARISONS[match.group()]:
            add("comparison", match.start(), match.end(), other)

    for match in LOGICAL.finditer(masked):
        right_end = closing(masked, match.end(), 1)
        left_start = closing(masked, match.start() - 1, -1)
        # Drop the right term with its operator, then the left one.
        add("logical-drop", match.start(), right_end, "")
        add("logical-drop", left_start, match.end(), "")

    for match in INTEGER.finditer(masked):
        text = match.group(1).replace("'", "")
        value = int(text, 16) if text[:2] in ("0x", "0X") else int(text)
        if text.startswith("0") and len(text) > 1 and text[:2] not in ("0x", "0X"):
            continue  # octal, rare here; left alone
        for changed in (value + 1, value - 1):
            if changed < 0:
                continue
            spelled = hex(changed) if text[:2] in ("0x", "0X") else str(changed)
            add("constant", match.start(1), match.end(1), spelled)

    for match in CONDITION.finditer(masked):
        open_at = match.end() - 1
        close_at = closing(masked, open_at + 1, 1)
        if close_at < len(masked) and masked[close_at] == ")":
            condition = line[open_at + 1 : close_at]
            if condition.startswith("!(") and condition.endswith(")") and balanced(condition[2:-1]):
                negated = condition[2:-1]
            elif condition.startswith("!") and re.fullmatch(r"![\w.:>()-]*", condition) and balanced(
                    condition[1:]):
                negated = condition[1:]
            else:
                negated = f"!({condition})"
            add("negate", open_at + 1, close_at, negated)

    if (stripped.endswith(";") and balanced(stripped) and not DECLARATION.match(stripped)
            and previous.rstrip().endswith((";", "{", "}", ":")) and "for (" not in stripped
            and not stripped.startswith(("case ", "default:", "break;", "public:", "private:"))):
        indent = len(line) - len(line.lstrip())
        found.append(Mutant(file, number, "statement-drop", line, line[:indent] + ";"))
    return found


def file_mutants(file, text):
    """Every mutant of a C++ source, in line order."""
    mutants = []
    previous = "{"
    in_comment = False
    for number, line in enumerate(text.split("\n"), start=1):
        code = line.strip()
        if in_comment:
            in_comment = "*/" not in code
            continue
        if code.startswith("/*"):
            in_comment = "*/" not in code
            continue
        mutants += line_mutants(file, number, line, previous)
        masked = mask(line).rstrip()
        if masked.strip():
            previous = masked
    return mutants
