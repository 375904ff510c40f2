#!/usr/bin/env bash
# Checks the arm64 release files as a user would meet them: the tarball's
# files, the executable static and for arm64, and csvshare -h run under
# qemu-user from the unpacked tarball and from the unpacked .deb.
#
#   tests/arm64/check_release.sh BUILD
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
tarball=$build/csvshare-linux-arm64.tar.gz
deb=$(echo "$build"/csvshare_*_arm64.deb)

fail() { echo "arm64 release check: $*" >&2; exit 1; }

# Every file and its mode; directories follow from them.
want="-rw-r--r-- csvshare-linux-arm64/LICENSE
-rw-r--r-- csvshare-linux-arm64/README.md
-rwxr-xr-x csvshare-linux-arm64/csvshare
-rw-r--r-- csvshare-linux-arm64/csvshare.1
-rw-r--r-- csvshare-linux-arm64/notices/GCC-runtime-libraries.txt
-rw-r--r-- csvshare-linux-arm64/notices/GNU-C-library.txt
-rw-r--r-- csvshare-linux-arm64/notices/xxHash.txt
-rw-r--r-- csvshare-linux-arm64/templates/baseline.html"
got=$(tar -tvzf "$tarball" | awk '$1 !~ /^d/ { print $1, $6 }')
[ "$got" = "$want" ] || fail "$tarball: contents differ from the expected files:
$(diff <(echo "$want") <(echo "$got") || true)"
tar -xzOf "$tarball" csvshare-linux-arm64/notices/xxHash.txt | grep -q 'BSD 2-Clause' ||
  fail "the xxHash notice lacks its licence"

# The usage text names the program as it was started: here by its bare name
# found on PATH, which the runner hands to qemu-aarch64 -0.
runs_here() {  # DIR: csvshare in DIR is a static arm64 executable that runs
  local exe=$1/csvshare
  file -b "$exe" | grep -q 'ARM aarch64.*statically linked' || fail "$exe: $(file -b "$exe")"
  PATH="$1:$PATH" "$here/run_under_qemu.sh" csvshare -h 2>"$1/usage" >"$1/stdout" ||
    fail "$exe -h failed"
  [ ! -s "$1/stdout" ] || fail "$exe -h wrote to standard output"
  [ "$(head -1 "$1/usage")" = "Usage of csvshare:" ] ||
    fail "$exe -h: first line $(head -1 "$1/usage")"
  echo "$exe -h under qemu: $(head -1 "$1/usage")"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tar -xzf "$tarball" -C "$scratch"
runs_here "$scratch/csvshare-linux-arm64"

[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$deb: not for arm64"
[ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "$deb: a static build depends on nothing"
dpkg -x "$deb" "$scratch/deb"
runs_here "$scratch/deb/usr/bin"
