#!/usr/bin/env bash
# Checks a built Debian package as a user would meet it: the files it holds,
# the binary run from a scratch root, the man page, and lintian's verdict.
#
#   tests/package/check_deb.sh PACKAGE.deb MAN_PAGE_SOURCE
set -euo pipefail
deb=$1 man_source=$2

fail() { echo "package check: $*" >&2; exit 1; }

# Every file and its mode and owner; directories follow from them.
want="-rwxr-xr-x root/root ./usr/bin/csvshare
-rw-r--r-- root/root ./usr/share/bash-completion/completions/csvshare
-rw-r--r-- root/root ./usr/share/csvshare/templates/baseline.html
-rw-r--r-- root/root ./usr/share/doc/csvshare/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/csvshare/copyright
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/csvshare.fish
-rw-r--r-- root/root ./usr/share/lintian/overrides/csvshare
-rw-r--r-- root/root ./usr/share/man/man1/csvshare.1.gz
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_csvshare"
dpkg -c "$deb"
got=$(dpkg -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }')
[ "$got" = "$want" ] || fail "contents differ from the expected files:
$(diff <(echo "$want") <(echo "$got") || true)"

dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' || fail "no libc6 dependency from dpkg-shlibdeps"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
"$root/usr/bin/csvshare" -h 2>"$root/usage" >"$root/stdout" || fail "csvshare -h failed"
[ ! -s "$root/stdout" ] || fail "csvshare -h wrote to standard output"
grep -q '^Usage of .*csvshare:$' "$root/usage" || fail "csvshare -h printed no usage text"
echo "installed csvshare -h: $(head -1 "$root/usage")"

# XXH3 is compiled in: its licence stands beside the project's.
copyright=$root/usr/share/doc/csvshare/copyright
grep -q '^License: Expat$' "$copyright" || fail "copyright names no Expat licence"
grep -q '^License: BSD-2-clause$' "$copyright" && grep -q '^Copyright: .*Yann Collet$' "$copyright" ||
  fail "copyright lacks xxHash's BSD-2-clause licence"
# So is GCC's C++ runtime, with its licence and exception beside them.
! grep -q -E 'NEEDED.*(libstdc\+\+|libgcc_s)' <<<"$(readelf -dW "$root/usr/bin/csvshare")" ||
  fail "csvshare loads GCC's runtime libraries instead of holding them"
grep -q '^License: GPL-3+ with GCC Runtime Library exception$' "$copyright" &&
  grep -q '^ GCC RUNTIME LIBRARY EXCEPTION$' "$copyright" ||
  fail "copyright lacks GCC's runtime library exception"

# The hardening of a Debian package: read-only relocations bound at start,
# the stack protector, the fortified libc calls; and no symbols.
elf=$root/usr/bin/csvshare
grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "no RELRO segment"
grep -q 'FLAGS.*BIND_NOW' <<<"$(readelf -dW "$elf")" || fail "not linked with -z now"
imports=$(readelf --dyn-syms -W "$elf")
grep -q __stack_chk_fail <<<"$imports" || fail "no stack protector"
grep -q '__[a-z]*_chk@' <<<"$imports" || fail "no fortified libc call"
! grep -q -E ' \.(symtab|comment) ' <<<"$(readelf -SW "$elf")" || fail "not stripped"
echo "hardening: relro, bind now, stack protector, fortified calls; stripped"

zcmp "$root/usr/share/man/man1/csvshare.1.gz" "$man_source" || fail "man page differs from $man_source"
lint=$(mandoc -T lint "$man_source" 2>&1) || fail "mandoc -T lint: $lint"
[ -z "$lint" ] || fail "mandoc -T lint: $lint"
echo "mandoc -T lint: clean"

# Every tag down to the pedantic ones fails, but those the package's
# overrides explain (lintian --show-overrides lists them).
report=$(lintian --pedantic -I --fail-on error,warning,info,pedantic "$deb" 2>&1) && status=0 || status=$?
echo "$report" | grep -v '^running with root privileges' || true
[ "$status" = 0 ] || fail "lintian has something to say"
echo "lintian --pedantic -I: clean"
