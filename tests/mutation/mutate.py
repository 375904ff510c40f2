#!/usr/bin/env python3
"""The mutation runner: does a test fail when the code is wrong?

For each given source file it makes one-line mutants (operators.py), builds
each in a build folder of its own, incrementally and only the programs that
link the file, and runs the tests of `make check` that use those programs:
the unit tests of the file's own folder first, then the others, the
end-to-end cases last, stopping at the first failure. A mutant is killed
(by that test, or by a timeout when it hangs) or survives (shown as a diff).
Mutants listed in equivalent.toml, the same program in another spelling, are
skipped. The source file is always restored, also on Ctrl-C; a run that was
killed outright restores it at the next start.

    tests/mutation/mutate.py compare/ranking.cc text/utf8.cc --sample 25 --seed 1
    tests/mutation/mutate.py compare/ranking.cc --survivors   # the last run's survivors again
    tests/mutation/mutate.py compare/ranking.cc --list        # every mutant, nothing run
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import tomllib
from pathlib import Path

sys.dont_write_bytecode = True  # leave the source tree as it was
sys.path.insert(0, str(Path(__file__).resolve().parent))
import operators  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
EQUIVALENT = Path(__file__).resolve().parent / "equivalent.toml"
BUILD_TIMEOUT = 600


class Interrupted(Exception):
    pass


def interrupt(signum, frame):
    raise Interrupted(signal.Signals(signum).name)


def default_signals():
    """Started by nohup or in a script's background, the runner inherits
    hang-up, interrupt and quit ignored; the tests that end the program by a
    signal need them as a user's shell leaves them."""
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
        signal.signal(number, signal.SIG_DFL)


def run(argv, timeout=None, env=None, cwd=None):
    """Runs argv in a process group of its own, so that a hang is ended
    with everything it started; returns (status, output), status None on a
    timeout."""
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               env=env, cwd=cwd, start_new_session=True,
                               preexec_fn=default_signals)
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None, ""
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()


class Suite:
    """One test program of `make check`: a GoogleTest binary or the
    end-to-end runner; `program` is the built file whose change it tests."""

    def __init__(self, name, argv, program, folder):
        self.name, self.argv, self.program, self.folder = name, argv, program, folder
        self.seconds = None

    def first_failure(self, output):
        found = re.search(r"^\[  FAILED  \] (\S+)", output, re.MULTILINE) or re.search(
            r"^FAIL \S+ (.+)$", output, re.MULTILINE)
        return found.group(1) if found else "(exit status)"


class Build:
    def __init__(self, folder):
        self.folder = folder

    def configure(self):
        if not (self.folder / "build.ninja").exists():
            status, output = run(["cmake", "--preset", "release", "-B", str(self.folder)], cwd=REPO)
            if status != 0:
                sys.exit(f"configuring {self.folder} failed:\n{output}")

    def build(self, programs, cache=True):
        """Builds these programs (absolute paths) and what they need."""
        return self.ninja(*sorted(os.path.relpath(p, self.folder) for p in programs), cache=cache)

    def ninja(self, *args, timeout=BUILD_TIMEOUT, cache=True):
        env = dict(os.environ)
        if not cache:
            env["CCACHE_DISABLE"] = "1"  # a mutant's object is never wanted again
        return run(["ninja", "-C", str(self.folder), *args], timeout=timeout, env=env)

    def suites(self):
        status, output = run(["ctest", "--test-dir", str(self.folder), "-L", "unit|e2e",
                              "--show-only=json-v1"])
        if status != 0:
            sys.exit(f"ctest cannot list the tests:\n{output}")
        found = {}
        for test in json.loads(output[output.index("{"):])["tests"]:
            argv = test["command"]
            if "--binary" in argv:  # the end-to-end runner
                program = argv[argv.index("--binary") + 1]
                found.setdefault("e2e", Suite("e2e", argv + ["--fail-fast"], program, "e2e"))
            else:
                program = argv[0]
                relative = Path(program).relative_to(self.folder.resolve())
                found.setdefault(program, Suite(
                    relative.name, [program, "--gtest_brief=1", "--gtest_fail_fast"], program,
                    relative.parts[1] if relative.parts[0] == "tests" else relative.parts[0]))
        return list(found.values())

    def object_of(self, source):
        status, output = self.ninja("-t", "targets", "all")
        path = Path(source)
        suffix = f".dir/{path.name}.o"
        for line in output.splitlines():
            target = line.split(":")[0]
            if target.startswith(f"{path.parent}/CMakeFiles/") and target.endswith(suffix):
                return target
        sys.exit(f"no object of {source} in {self.folder}")

    def programs_using(self, target):
        """Every file built from `target`, directly or through libraries."""
        seen, stack = set(), [target]
        while stack:
            _, output = self.ninja("-t", "query", stack.pop())
            outputs = output.split("  outputs:")[-1].split() if "  outputs:" in output else []
            for built in outputs:
                if built not in seen and not re.search(r"(/all|install.*|package.*|\])$", built):
                    seen.add(built)
                    stack.append(built)
        return {str((self.folder / p).resolve()) for p in seen}


def load_equivalents():
    """Reasons by mutant key, each with the line before it when the entry
    names one (`after`): lines that read alike may differ in meaning."""
    found = {}
    for e in tomllib.loads(EQUIVALENT.read_text()).get("mutant", []):
        key = (e["file"], e["line"].strip(), e["mutant"].strip())
        found.setdefault(key, []).append((e.get("after", "").strip(), e["reason"]))
    return found


def equivalence(mutant, lines, equivalents):
    """Why the mutant is equivalent, or None."""
    before = next((line.strip() for line in reversed(lines[:mutant.line - 1]) if line.strip()), "")
    for after, reason in equivalents.get(mutant.key(), []):
        if not after or after == before:
            return reason
    return None


class Source:
    """A source file changed in place, with its original kept in the build
    folder until it is back."""

    def __init__(self, relative, build):
        self.relative = relative
        self.path = REPO / relative
        self.backup = build.folder / "mutation-backup" / relative
        self.original = self.path.read_bytes()

    @staticmethod
    def restore_leftovers(build):
        backups = build.folder / "mutation-backup"
        for saved in backups.rglob("*") if backups.exists() else []:
            if saved.is_file():
                target = REPO / saved.relative_to(backups)
                shutil.copyfile(saved, target)
                saved.unlink()
                print(f"restored {target.relative_to(REPO)} from an earlier, interrupted run")

    def write(self, lines):
        self.backup.parent.mkdir(parents=True, exist_ok=True)
        self.backup.write_bytes(self.original)
        self.path.write_text("\n".join(lines))

    def restore(self):
        if self.path.read_bytes() != self.original:
            self.path.write_bytes(self.original)
        self.backup.unlink(missing_ok=True)


def diff(mutant):
    return f"    {mutant.file}:{mutant.line}\n    - {mutant.original.strip()}\n" \
           f"    + {mutant.mutated.strip()}"


def ordered(suites, folder):
    """The file's own folder's tests first, the end-to-end cases last."""
    return sorted(suites, key=lambda s: (s.folder != folder, s.name == "e2e", s.seconds or 0))


def run_suites(suites, timeout_of):
    """(killer, seconds) for the first suite that fails, ("", seconds) when all pass."""
    started = time.monotonic()
    for suite in suites:
        status, output = run(suite.argv, timeout=timeout_of(suite))
        if status is None:
            return f"{suite.name}: timeout", time.monotonic() - started
        if status != 0:
            return f"{suite.name}: {suite.first_failure(output)}", time.monotonic() - started
    return "", time.monotonic() - started


def baseline(build, suites):
    """Builds the unchanged code and runs its suites once: they must pass,
    and their times set the timeouts."""
    status, output = build.build({s.program for s in suites})
    if status != 0:
        sys.exit(f"the unchanged code does not build:\n{output}")
    for suite in suites:
        started = time.monotonic()
        status, output = run(suite.argv, timeout=1800)
        suite.seconds = time.monotonic() - started
        if status != 0:
            sys.exit(f"{suite.name} fails on the unchanged code; fix that first:\n{output[-3000:]}")


def select(mutants, args, survivors):
    if args.survivors:
        wanted = {tuple(k) for k in survivors}
        return [m for m in mutants if m.key() in wanted]
    if args.line:
        mutants = [m for m in mutants if m.line in args.line]
    rng = random.Random(f"{args.seed}/{mutants[0].file}" if mutants else args.seed)
    shuffled = list(mutants)
    rng.shuffle(shuffled)
    return shuffled


def mutate_file(relative, build, suites, programs, args, equivalents, survivors_file):
    source = Source(relative, build)
    text = source.original.decode()
    lines = text.split("\n")
    mutants = operators.file_mutants(relative, text)
    previous = json.loads(survivors_file.read_text()) if survivors_file.exists() else {}
    queue = select(mutants, args, previous.get(relative, []))
    if args.list:
        for m in queue:
            note = " (equivalent)" if equivalence(m, lines, equivalents) else ""
            print(f"{m.operator}{note}\n{diff(m)}")
        return None

    using = ordered([s for s in suites if s.program in programs], Path(relative).parts[0])
    if not using:
        print(f"{relative}: no test of make check uses it")
        return None
    print(f"== {relative}: {len(mutants)} mutants; tests run: "
          f"{', '.join(s.name for s in using)}", flush=True)
    result = {"file": relative, "killed": 0, "survived": [], "equivalent": 0, "stillborn": 0,
              "seconds": 0.0}
    wanted = len(queue) if args.sample == 0 or args.survivors else args.sample
    done = 0
    for mutant in queue:
        if done >= wanted:
            break
        if reason := equivalence(mutant, lines, equivalents):
            result["equivalent"] += 1
            print(f"   equivalent: {reason}\n{diff(mutant)}", flush=True)
            continue
        started = time.monotonic()
        try:
            changed = list(lines)
            changed[mutant.line - 1] = mutant.mutated
            source.write(changed)
            status, output = build.build({s.program for s in using}, cache=False)
            if status != 0:
                result["stillborn"] += 1
                continue
            killer, _ = run_suites(using, lambda s: max(30.0, 5 * s.seconds))
        finally:
            source.restore()
        seconds = time.monotonic() - started
        result["seconds"] += seconds
        done += 1
        if killer:
            result["killed"] += 1
            print(f"[{done:2}/{wanted}] killed by {killer} ({seconds:.0f} s)", flush=True)
        else:
            result["survived"].append(mutant)
            print(f"[{done:2}/{wanted}] SURVIVED ({seconds:.0f} s) {mutant.operator}\n"
                  f"{diff(mutant)}", flush=True)
    result["run"] = done
    return result


def keep_survivors(survivors_file, result):
    kept = json.loads(survivors_file.read_text()) if survivors_file.exists() else {}
    kept[result["file"]] = [list(m.key()) for m in result["survived"]]
    survivors_file.write_text(json.dumps(kept, indent=1))


def summary(results, seed, survivors=True):
    print("\n| file | mutants | killed | survived | equivalent | kill rate | seed |")
    print("|---|---|---|---|---|---|---|")
    for r in results:
        rate = f"{100 * r['killed'] / r['run']:.0f} %" if r["run"] else "-"
        print(f"| {r['file']} | {r['run'] + r['equivalent']} | {r['killed']} | "
              f"{len(r['survived'])} | {r['equivalent']} | {rate} | {seed} |")
    run_total = sum(r["run"] for r in results)
    killed = sum(r["killed"] for r in results)
    seconds = sum(r["seconds"] for r in results)
    if run_total:
        print(f"\n{killed} of {run_total} non-equivalent mutants killed "
              f"({100 * killed / run_total:.1f} %), {seconds / run_total:.1f} s per mutant; "
              f"{sum(r['stillborn'] for r in results)} did not compile and were passed over")
    for r in results if survivors else []:
        for m in r["survived"]:
            print(f"survived: {m.operator}\n{diff(m)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+", help="sources relative to the repository")
    parser.add_argument("--build", default="build-mutate", help="its own build folder")
    parser.add_argument("--sample", type=int, default=25,
                        help="mutants run per file, drawn at random (0: all)")
    parser.add_argument("--seed", default="1", help="the draw's seed")
    parser.add_argument("--line", type=int, action="append", help="only mutants of this line")
    parser.add_argument("--survivors", action="store_true",
                        help="run only the survivors of the last run over the same file")
    parser.add_argument("--list", action="store_true", help="print the mutants, run nothing")
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, interrupt)
    signal.signal(signal.SIGINT, interrupt)
    build = Build((REPO / args.build).resolve())
    files = [str(Path(f)) for f in args.files]
    for f in files:
        if not (REPO / f).is_file():
            sys.exit(f"no such source: {f}")
    equivalents = load_equivalents()
    survivors_file = build.folder / "mutation-survivors.json"
    results = []
    try:
        if not args.list:
            build.folder.mkdir(exist_ok=True)
            Source.restore_leftovers(build)
            build.configure()
            status, output = build.ninja()  # the test lists are made by building
            if status != 0:
                sys.exit(f"the unchanged code does not build:\n{output}")
            suites = build.suites()
            programs = {f: build.programs_using(build.object_of(f)) for f in files}
            suites = [s for s in suites if any(s.program in p for p in programs.values())]
            baseline(build, suites)
        else:
            suites, programs = [], {}
        for f in files:
            result = mutate_file(f, build, suites, programs.get(f, set()), args, equivalents,
                                 survivors_file)
            if result:
                results.append(result)
                keep_survivors(survivors_file, result)
                summary([result], args.seed, survivors=False)
    except Interrupted as signal_name:
        print(f"\nstopped by {signal_name}; the sources are as they were")
    finally:
        if results:
            # Back to objects of the unchanged sources, from the compiler cache.
            build.build({s.program for s in suites})
    if results:
        summary(results, args.seed)
        print(f"\nsurvivors kept in {survivors_file} (--survivors runs them again)")


if __name__ == "__main__":
    main()
