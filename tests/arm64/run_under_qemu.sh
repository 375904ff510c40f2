#!/bin/sh
# Runs an arm64 Linux program under qemu-user as the kernel runs a native
# one: PROGRAM is looked up on PATH when it holds no slash, and the program
# sees PROGRAM, as given, as its argv[0] (the usage text prints it).
#
#     tests/arm64/run_under_qemu.sh PROGRAM [ARGUMENTS...]
set -eu
program=$1
shift
path=$(command -v -- "$program") || {
  echo "$program: not found" >&2
  exit 127
}
exec qemu-aarch64 -0 "$program" "$path" "$@"
