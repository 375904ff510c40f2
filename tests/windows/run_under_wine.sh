#!/bin/sh
# Runs the tests of the Windows build (ctest in BUILD) under Wine:
#
#     tests/windows/run_under_wine.sh BUILD [ctest arguments...]
#
# Wine gets a prefix of its own in a temporary folder, and one Wine server is
# kept up for the whole run, so each test process starts in about 0.1 s
# instead of a second. HOME and TMPDIR point into the same folder: nothing is
# left in the user's home or in /tmp, and the folder goes when the run ends.
set -eu
build=$1
shift

wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/csvshare-wine-XXXXXX")
stop() {
  # Only our own server: without our prefix, -k would stop the user's.
  if [ "${WINEPREFIX:-}" = "$scratch/prefix" ]; then
    "$wineserver" -k 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Wine keeps its server's socket folder under TMPDIR; the test cases make
# their working folders there too.
export WINEPREFIX="$scratch/prefix" HOME="$scratch/home" TMPDIR="$scratch/tmp" \
       XDG_CACHE_HOME="$scratch/home/.cache" XDG_CONFIG_HOME="$scratch/home/.config" \
       XDG_DATA_HOME="$scratch/home/.local/share"
# No debugging chatter on standard error, which the tests compare; no Mono,
# Gecko or desktop menu entries; no window. UTF-8 arguments reach the
# program as the same characters.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$WINEPREFIX" "$TMPDIR"

started=$(date +%s)
"$wineserver" -p
"$wine64" wineboot --init >/dev/null 2>&1
echo "Wine prefix made in $(($(date +%s) - started)) s"

cd "$build"
ctest --output-on-failure "$@"
