#!/usr/bin/env bash
# Peak memory as one file grows from 10 MB to 2 GB with the same set of
# values: it must stay flat, since only the values are kept, never a file.
#
#   bench/memory.sh [SIZES_IN_MB...]     default: 10 100 500 1000 2000
#
# Environment: CSVSHARE, BENCH_DIR as for run.sh. Needs about 2 GB of disk
# in BENCH_DIR for the largest file; the file is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
csvshare=${CSVSHARE:-$repo/build-bench/csvshare}
bench_dir=${BENCH_DIR:-${TMPDIR:-/tmp}/csvshare-bench}
sizes=("$@")
((${#sizes[@]})) || sizes=(10 100 500 1000 2000)
[[ -x $csvshare ]] || { echo "no csvshare binary at $csvshare" >&2; exit 2; }

# One chunk of about 10 MB of rows; every size repeats it, so the set of
# values is the same for all.
chunk=$bench_dir/grow-chunk
if [[ ! -f $chunk/part-0.csv ]]; then
  python3 "$here/make_corpus.py" grow "$chunk" --rows 100000
fi
dir=$bench_dir/grow
mkdir -p "$dir"
file=$dir/part.csv
body=$(mktemp)
out=$(mktemp -u)
trap 'rm -f "$body" "$out" "$file" "$out.time"' EXIT
tail -n +2 "$chunk/part-0.csv" >"$body"
touch "$bench_dir/baseline.csv"

printf '%10s %14s %10s  %s\n' "file MB" "peak RSS MiB" "values" "output sha256"
for mb in "${sizes[@]}"; do
  head -n 1 "$chunk/part-0.csv" >"$file"
  while (($(stat -c %s "$file") < mb * 1000 * 1000)); do
    cat "$body" >>"$file"
  done
  rm -f "$out"
  /usr/bin/time -v -o "$out.time" "$csvshare" -d "$dir" -b "$bench_dir/baseline.csv" \
    -o csv -f "$out" </dev/null
  peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out.time")
  printf '%10d %14.1f %10d  %s\n' "$(($(stat -c %s "$file") / 1000000))" \
    "$(awk -v k="$peak_kib" 'BEGIN { print k / 1024 }')" "$(wc -l <"$out")" "$(sha256sum <"$out" | cut -c1-16)"
done
