"""csvshare.exe in a Windows console: run under Wine in a tmux pane, where
Wine gives the program a console of its own, with a value beyond ASCII in
the report and the overwrite question answered by keys typed at it. The
screen shows what the console made of the program's output.

    console_test.py --wine WINE64 --exe csvshare.exe

Run by tests/windows/run_under_wine.sh (make windows-test), which sets up
the Wine prefix and server."""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# Accented Latin, Greek, a dash, a sign of the BMP and two CJK characters
# (two columns wide each): the console path must keep every one of them.
VALUE = "naïve café – Ωμέγα ✓ 日本"
QUESTION = "Output file out.csv already exists. Overwrite? (y/n) "
# The answer typed: "y" after an ideographic space, a blank beyond ASCII
# that the answer's reader skips.
ANSWER = "\u3000y"
# A hang guard, not a timing: Wine's first console start takes seconds.
PATIENCE_SECONDS = 60


class Pane:
    """One tmux server of our own, on a socket in our scratch folder, with
    one pane running COMMAND in FOLDER."""

    def __init__(self, scratch, folder, command):
        self.tmux = ["tmux", "-S", str(scratch / "tmux.sock"), "-f", os.devnull]
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "100", "-y", "20",
                                    "-c", str(folder), command], check=True)

    def screen(self):
        lines = subprocess.run(self.tmux + ["capture-pane", "-p"], check=True,
                               capture_output=True, text=True).stdout.splitlines()
        return "\n".join(line.rstrip() for line in lines).strip("\n")

    def wait_for(self, text):
        deadline = time.monotonic() + PATIENCE_SECONDS
        while text not in self.screen():
            if time.monotonic() > deadline:
                sys.exit(f"no {text!r} on the screen after {PATIENCE_SECONDS} s:\n{self.screen()}")
            time.sleep(0.2)
        return self.screen()

    def type(self, *keys):
        subprocess.run(self.tmux + ["send-keys"] + list(keys), check=True)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--exe", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = Path(scratch_name)
        work = scratch / "work"
        (work / "data").mkdir(parents=True)
        (work / "data" / "a.csv").write_text(f"Path\n{VALUE}\nplain\n", encoding="utf-8")
        (work / "data" / "b.csv").write_text(f"Path\n{VALUE}\n", encoding="utf-8")
        (work / "base.txt").write_text("never read\n")
        (work / "out.csv").write_text("old\n")

        run = [args.wine, args.exe, "-d", "data", "-b", "base.txt", "-f", "out.csv"]
        # The status goes to the screen once the program has ended.
        command = f"{shlex.join(run)}; echo \"[status $?]\"; sleep {PATIENCE_SECONDS}"
        pane = Pane(scratch, work, command)
        try:
            pane.wait_for(QUESTION.rstrip())
            pane.type("-l", ANSWER)
            pane.type("Enter")
            screen = pane.wait_for("[status ")
        finally:
            pane.close()

        want = f"{QUESTION}{ANSWER}\n[1.00 {VALUE}]\n[0.50 plain]\n[status 0]"
        if screen != want:
            sys.exit(f"the screen shows:\n{screen}\n\nwanted:\n{want}")
        # The console report never writes the -f file.
        if (work / "out.csv").read_text() != "old\n":
            sys.exit("out.csv was changed by the console report")
    print("console: the question, the typed answer and every character of the report on screen")


if __name__ == "__main__":
    main()
