#!/usr/bin/env python3
"""Runs the end-to-end cases of every cases_*.py in this folder against a built
binary, as a user would: fresh working directory per case, given arguments,
standard input and files; checks standard output, standard error, the exit
status and the resulting files.

    run_e2e.py --binary build/csvshare [--exec-prefix "valgrind -q"] [-k NAME] [-j JOBS]
    run_e2e.py --binary build-windows/csvshare.exe --exec-prefix wine64 --platform windows
    run_e2e.py --binary build-arm64/csvshare --exec-prefix tests/arm64/run_under_qemu.sh \
               --timeout-scale 5

The execution prefix may also come from CSVSHARE_E2E_EXEC_PREFIX.
"""

import argparse
import datetime
import difflib
import fcntl
import importlib.util
import multiprocessing
import os
import pty
import re
import resource
import select
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True  # leave the source tree as it was
sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e_case  # noqa: E402
from e2e_case import INVOCATION, LOG_MARK, BrokenPipe, Case, Closed, Dir, as_bytes  # noqa: E402

LOG_PREFIX = re.compile(rb"^(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}) ", re.MULTILINE)
UNPRIVILEGED = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def load_cases(folder):
    cases = []
    for path in sorted(folder.glob("cases_*.py")):
        found = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        for case in module.CASES:
            if not isinstance(case, Case):
                raise SystemExit(f"{path.name}: not a Case: {case!r}")
            cases.append((path.name, case))
    names = [c.name for _, c in cases]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        raise SystemExit(f"duplicate case names: {sorted(duplicates)}")
    return cases


def make_files(root, files):
    for relative, content in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, Dir):
            path.mkdir(exist_ok=True)
        else:
            path.write_bytes(as_bytes(content))


LIMITS = {"fsize": resource.RLIMIT_FSIZE, "as": resource.RLIMIT_AS,
          "nofile": resource.RLIMIT_NOFILE}


def preparing_child(case, fds):
    """What the child does before the program starts: close `fds`, set the
    case's limits, and give the case's signal its default action, which a
    run of the tests under nohup or in the background would leave ignored
    (and the program keeps an ignored signal ignored)."""
    def prepare():
        for fd in fds:
            os.close(fd)
        for name, value in case.limits.items():
            resource.setrlimit(LIMITS[name], (value, value))
        if case.signal is not None:
            signal.signal(case.signal.number, signal.SIG_DFL)
    return prepare if fds or case.limits or case.signal else None


def signal_when_due(case, process, workdir, shown=lambda: b""):
    """Sends the case's signal once its moment has come, from a thread of its
    own that polls until then or until the program has ended."""
    if case.signal is None:
        return

    def watch():
        while process.poll() is None:
            if case.signal.when(workdir, shown()):
                process.send_signal(case.signal.number)
                return
            time.sleep(0.001)
    threading.Thread(target=watch, daemon=True).start()


def run_case(case, command, workdir):
    stdin_bytes = None if case.stdin is Closed else as_bytes(case.stdin)
    stdout_target = subprocess.PIPE
    stderr_target = subprocess.PIPE
    closed_fds = [0] if case.stdin is Closed else []
    # One pipe whose reader is gone, shared as by `2>&1 | head`.
    broken = None
    if BrokenPipe in (case.stdout_file, case.stderr_file):
        read_end, broken = os.pipe()
        os.close(read_end)
    if case.stderr_file is BrokenPipe:
        stderr_target = broken
    if case.stdout_file is Closed:
        stdout_target = subprocess.DEVNULL
        closed_fds.append(1)
    elif case.stdout_file is BrokenPipe:
        stdout_target = broken
    elif case.stdout_file is not None:
        stdout_target = open(workdir / case.stdout_file, "wb")
    process = subprocess.Popen(
        command + [as_bytes(a) for a in case.args],
        cwd=workdir,
        stdin=subprocess.DEVNULL if stdin_bytes is None else subprocess.PIPE,
        stdout=stdout_target,
        stderr=stderr_target,
        preexec_fn=preparing_child(case, closed_fds),
    )
    signal_when_due(case, process, workdir)
    if broken is not None:
        os.close(broken)
    if hasattr(stdout_target, "close"):
        stdout_target.close()
    stdout = b""
    try:
        if case.stdout_limit is not None:
            stdout = process.stdout.read(case.stdout_limit)
            process.stdout.close()
            process.stdout = None
        stdout_rest, stderr = process.communicate(stdin_bytes, timeout=case.timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    return stdout + (stdout_rest or b""), stderr or b"", process.returncode


def open_terminal(columns):
    """A pseudo-terminal `columns` wide that passes the program's bytes on
    unchanged (no "\r" added before "\n"); returns (controller, terminal)."""
    controller, terminal = pty.openpty()
    attributes = termios.tcgetattr(terminal)
    attributes[1] &= ~termios.OPOST
    termios.tcsetattr(terminal, termios.TCSANOW, attributes)
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    return controller, terminal


def read_terminal(controller, deadline, shown):
    """All the terminal receives until the program's side is closed, gathered
    in the list `shown` as it comes."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise subprocess.TimeoutExpired("terminal", 0)
        if select.select([controller], [], [], left)[0]:
            try:
                data = os.read(controller, 65536)
            except OSError:  # EIO: no process holds the terminal any more
                return b"".join(shown)
            if not data:
                return b"".join(shown)
            shown.append(data)


def type_once_shown(controller, typed, shown, process):
    """Types `typed` on the terminal once the program has shown something
    (its question), as a user does; the terminal echoes it."""
    def wait_and_type():
        while not shown and process.poll() is None:
            time.sleep(0.001)
        if process.poll() is None:
            os.write(controller, typed)
    threading.Thread(target=wait_and_type, daemon=True).start()


def run_on_terminal(case, command, workdir):
    controller, terminal = open_terminal(case.terminal.columns)
    stdin_bytes = as_bytes(case.stdin)
    typed = case.terminal.stdin
    process = subprocess.Popen(
        command + [as_bytes(a) for a in case.args],
        cwd=workdir,
        stdin=terminal if typed else subprocess.PIPE if stdin_bytes else subprocess.DEVNULL,
        stdout=terminal if case.terminal.stdout else subprocess.DEVNULL,
        stderr=terminal if case.terminal.stderr else subprocess.PIPE,
        preexec_fn=preparing_child(case, []),
    )
    os.close(terminal)
    shown = []
    if typed:
        type_once_shown(controller, stdin_bytes, shown, process)
    elif stdin_bytes:
        process.stdin.write(stdin_bytes)
        process.stdin.close()
        process.stdin = None
    signal_when_due(case, process, workdir, lambda: b"".join(shown))
    try:
        shown = read_terminal(controller, time.monotonic() + case.timeout, shown)
        _, stderr = process.communicate(timeout=case.timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    finally:
        os.close(controller)
    return shown, stderr or b"", process.returncode


def mark_log_lines(stderr, started, ended):
    """Replaces each log prefix by LOG_MARK; returns the text and the problems
    with the timestamps found."""
    problems = []
    for match in LOG_PREFIX.finditer(stderr):
        stamp = match.group(1).decode()
        try:
            when = datetime.datetime.strptime(stamp, "%Y/%m/%d %H:%M:%S")
        except ValueError:
            problems.append(f"log prefix is no valid time: {stamp}")
            continue
        if not started - datetime.timedelta(seconds=2) <= when <= ended + datetime.timedelta(seconds=2):
            problems.append(f"log time {stamp} is not the local time of the run")
    return LOG_PREFIX.sub(as_bytes(LOG_MARK), stderr), problems


def compare_text(what, want, got, invocation):
    if want is None:
        return []
    want = as_bytes(want).replace(as_bytes(INVOCATION), invocation)
    if want == got:
        return []
    diff = difflib.unified_diff(
        [repr(line) for line in want.splitlines(keepends=True)],
        [repr(line) for line in got.splitlines(keepends=True)],
        "want", "got", lineterm="")
    return [f"{what} differs:"] + ["    " + line for line in diff]


def compare_exit(want, got):
    if want == "SIGPIPE":
        want = e2e_case.reader_gone_exit()
    return [] if want == got else [f"exit status: want {want}, got {got}"]


def compare_files(root, want_files):
    problems = []
    for relative, want in want_files.items():
        path = root / relative
        if want is None:
            if os.path.lexists(path):
                problems.append(f"{relative}: should not exist")
        elif isinstance(want, Dir):
            if not path.is_dir():
                problems.append(f"{relative}: should be a directory")
        elif not path.is_file():
            problems.append(f"{relative}: missing")
        elif path.read_bytes() != as_bytes(want):
            problems.append(f"{relative}: content differs: want {as_bytes(want)!r}, "
                            f"got {path.read_bytes()!r}")
    return problems


def is_sanitized(binary):
    with open(binary, "rb") as program:
        return b"__asan_init" in program.read()


def skip_reason(case, binary, prefix):
    """Why the case cannot run here, or None."""
    if "as" in case.limits and (prefix or is_sanitized(binary)):
        return "an address-space limit under sanitizers or an execution prefix"
    if "nofile" in case.limits and (prefix or is_sanitized(binary)):
        return "a descriptor limit under sanitizers or an execution prefix"
    return None


def check_case(case, binary, prefix, invocation):
    with tempfile.TemporaryDirectory(prefix="csvshare-e2e-") as temp:
        workdir = Path(temp)
        make_files(workdir, case.files)
        if case.setup:
            case.setup(workdir)
        command = prefix + [binary]
        if case.unprivileged and os.geteuid() == 0:
            workdir.chmod(0o777)
            command = UNPRIVILEGED + command
        started = datetime.datetime.now().replace(microsecond=0)
        try:
            run = run_on_terminal if case.terminal else run_case
            stdout, stderr, status = run(case, command, workdir)
        except subprocess.TimeoutExpired:
            return [f"no end within {case.timeout} s"]
        ended = datetime.datetime.now()
        stderr, problems = mark_log_lines(stderr, started, ended)
        problems += compare_exit(case.exit, status)
        problems += compare_text("standard output", case.stdout, stdout, invocation)
        problems += compare_text("standard error", case.stderr, stderr, invocation)
        problems += compare_files(workdir, case.want_files)
        if case.check:
            problems += case.check(workdir, stdout)
        return problems


# Forked workers inherit the loaded cases (whose setups cannot be pickled) and
# get only an index; each is single-threaded, so running a case there is as
# safe as in the main process.
_SELECTED = []


def check_selected(index, binary, prefix, invocation):
    case = _SELECTED[index][1]
    reason = skip_reason(case, binary, prefix)
    if reason:
        return reason
    return check_case(case, binary, prefix, invocation)


def check_star(arguments):
    return check_selected(*arguments)


def check_all(binary, prefix, invocation, jobs, fail_fast):
    """The problems of each selected case; with fail_fast, of those up to the
    first that has any."""
    arguments = [(i, binary, prefix, invocation) for i in range(len(_SELECTED))]
    if not fail_fast:
        if jobs <= 1:
            return [check_selected(*a) for a in arguments]
        with multiprocessing.get_context("fork").Pool(jobs) as pool:
            return pool.starmap(check_selected, arguments, chunksize=1)
    results = []
    with multiprocessing.get_context("fork").Pool(max(jobs, 1)) as pool:
        for problems in pool.imap(check_star, arguments, chunksize=1):
            results.append(problems)
            if problems:
                pool.terminate()
                break
    return results


def windows_name(binary):
    """The name a Windows program started by Wine sees as its own: the
    path on drive Z:, which Wine maps to the Unix root."""
    return "Z:" + binary.replace("/", "\\")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--exec-prefix", default=os.environ.get("CSVSHARE_E2E_EXEC_PREFIX", ""),
                        help='e.g. "valgrind -q --error-exitcode=99"')
    parser.add_argument("--invocation-name",
                        help="the name the binary sees as argv[0], when not --binary")
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux",
                        help="the system the binary was built for")
    parser.add_argument("--timeout-scale", type=float, default=1,
                        help="multiplies every case's time limit, for a binary run by an emulator")
    parser.add_argument("-k", dest="pattern", help="run only cases whose name contains this")
    parser.add_argument("-j", "--jobs", type=int, default=1, help="cases run at the same time")
    parser.add_argument("--fail-fast", action="store_true",
                        help="quick cases first, stop at the first failure (the mutation runner)")
    options = parser.parse_args()

    e2e_case.PLATFORM = options.platform
    binary = str(Path(options.binary).resolve())
    default_name = windows_name(binary) if options.platform == "windows" else binary
    invocation = as_bytes(options.invocation_name or default_name)
    prefix = shlex.split(options.exec_prefix)
    failed = 0
    cases = load_cases(Path(__file__).resolve().parent)
    other_system = sum(1 for _, c in cases if c.only not in (None, options.platform))
    _SELECTED[:] = [(f, c) for f, c in cases
                    if c.only in (None, options.platform)
                    and (not options.pattern or options.pattern in c.name)]
    for _, case in _SELECTED:
        case.timeout *= options.timeout_scale
    if options.fail_fast:
        _SELECTED.sort(key=lambda selected: selected[1].timeout)
    results = check_all(binary, prefix, invocation, options.jobs, options.fail_fast)
    for (file_name, case), problems in zip(_SELECTED, results):
        if isinstance(problems, str):
            print(f"SKIP {file_name}: {case.name}: {problems}")
        elif problems:
            failed += 1
            print(f"FAIL {file_name}: {case.name}")
            for problem in problems:
                print("  " + problem)
    print(f"{len(results) - failed} of {len(_SELECTED)} end-to-end cases passed "
          f"({options.platform}; {other_system} more are for the other system)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
