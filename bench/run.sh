#!/usr/bin/env bash
# Whole-run benchmark: csvshare against `wc -l` on the same files, hot page
# cache, alternating runs, one ratio from one run of this script.
#
#   bench/run.sh SHAPE        SHAPE: big, many, quoted, fleet, small, longfield,
#                             distinct-1m, distinct-5m or distinct-20m
#
# Each run leaves its median ratio in BENCH_DIR/ratio-SHAPE (and, for the
# distinct shapes, the peak memory per value in BENCH_DIR/bytes-per-value-
# SHAPE), which later shapes are judged against: longfield against twice
# big's ratio, distinct-5m and distinct-20m against distinct-1m's memory per
# value. Their time per value is compared with distinct-1m's in the same
# rounds, which then run csvshare on distinct-1m too.
#
# Environment: CSVSHARE (binary, default build-bench/csvshare), ROUNDS
# (alternating rounds, default 7, at least 5), BENCH_DIR (corpus folder,
# default $TMPDIR/csvshare-bench; never the repository).
#
# csvshare writes the CSV report (-o csv -f FILE): the console report makes
# one write call per row by design, which would measure the terminal, not
# the comparison. The report file's sha256 is checked against
# bench/digests.txt, so a fast wrong answer fails.
set -euo pipefail

shape=${1:?usage: bench/run.sh big|many|quoted|fleet|small|longfield|distinct-1m|distinct-5m|distinct-20m}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
csvshare=${CSVSHARE:-$repo/build-bench/csvshare}
rounds=${ROUNDS:-7}
bench_dir=${BENCH_DIR:-${TMPDIR:-/tmp}/csvshare-bench}

# Targets: the ratio, and the peak memory in MiB where one is set.
peak_target=
case $shape in
  big | many) target=3.0 ;;
  quoted) target=4.0 ;;
  fleet) target=8.0 peak_target=320 ;;
  small) target=2.0 ;;
  # Twice big's ratio of the same bench run, where there is one (else twice
  # big's target); the peak: the long values kept (210 MB, 200 MiB) plus
  # 64 MiB.
  longfield) target=6.0 peak_target=264 ;;
  distinct-*) target= ;;
  *) echo "unknown shape: $shape" >&2; exit 2 ;;
esac
if ((rounds < 5)); then
  echo "ROUNDS must be at least 5" >&2
  exit 2
fi
[[ -x $csvshare ]] || { echo "no csvshare binary at $csvshare" >&2; exit 2; }

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=; [[ $(id -u) == 0 ]] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" </dev/null
  fi
}
install_missing hyperfine time python3

# The corpus is made once per generator version and kept for later runs.
corpus=$bench_dir/$shape
stamp=$(sha256sum "$here/make_corpus.py" | cut -c1-16)
if [[ ! -f $corpus/.stamp || $(cat "$corpus/.stamp") != "$stamp" ]]; then
  echo "generating the $shape corpus in $corpus ..." >&2
  rm -rf "$corpus"
  python3 "$here/make_corpus.py" "$shape" "$corpus"
  echo "$stamp" >"$corpus/.stamp"
fi
files=("$corpus"/*.csv)
bytes=$(cat "${files[@]}" | wc -c)
baseline=$bench_dir/baseline.csv  # only its presence is tested
touch "$baseline"
out=$bench_dir/out-$shape.csv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_csvshare=("$csvshare" -d "$corpus" -b "$baseline" -header Path -o csv -f "$out")
run_wc=(wc -l "${files[@]}")

# Correctness first: exit status 0, nothing logged, the expected digest.
rm -f "$out"
/usr/bin/time -v -o "$work/time" "${run_csvshare[@]}" </dev/null 2>"$work/stderr"
if [[ -s $work/stderr ]]; then
  echo "csvshare logged:" >&2
  head -5 "$work/stderr" >&2
  exit 1
fi
digest=$(sha256sum "$out" | cut -d' ' -f1)
values=$(wc -l <"$out")
peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
expected=$(awk -v s="$shape" '$1 == s {print $2}' "$here/digests.txt")

cat "${files[@]}" >/dev/null  # hot page cache
quote() { printf '%q ' "$@"; }
commands=("$(quote "${run_csvshare[@]}")" "$(quote "${run_wc[@]}")")
outputs=$(quote "$out")
# The larger distinct shapes take turns with distinct-1m in every round, so
# that the cost per value is compared at one moment of the machine: on a
# virtual machine it drifts by a quarter within minutes.
first_values=
first=$bench_dir/distinct-1m
if [[ $shape == distinct-* && $shape != distinct-1m && -f $first/.stamp ]]; then
  first_out=$bench_dir/out-distinct-1m-paired.csv
  run_first=("$csvshare" -d "$first" -b "$baseline" -header Path -o csv -f "$first_out")
  rm -f "$first_out"
  "${run_first[@]}" </dev/null
  first_values=$(wc -l <"$first_out")
  commands+=("$(quote "${run_first[@]}")")
  outputs+=" $(quote "$first_out")"
fi
for ((i = 0; i < rounds; i++)); do
  # Rotate which command goes first, so none always follows another.
  order=("${commands[@]:i % ${#commands[@]}}" "${commands[@]:0:i % ${#commands[@]}}")
  hyperfine --runs 1 --style none --output null \
    --prepare "rm -f $outputs" --export-json "$work/round-$i.json" \
    "${order[@]}" >/dev/null 2>&1
done

load=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$shape" "${target:-}" "$bytes" "$peak_kib" "$digest" "$expected" "${peak_target:-}" \
  "$values" "$load" "$bench_dir" "$first_values" "$work"/round-*.json <<'EOF'
import json, os, statistics, sys
shape, target, size, peak_kib, digest, expected, peak_target, values, load, bench_dir, \
    first_values = sys.argv[1:12]
rounds = []  # per round: {command: (wall, user + system)}
for name in sys.argv[12:]:
    got = {}
    for result in json.load(open(name))["results"]:
        command = result["command"]
        key = ("wc" if command.startswith("wc ") else
               "first" if "out-distinct-1m-paired" in command else "csvshare")
        got[key] = (result["times"][0], result["user"] + result["system"])
    rounds.append(got)
wall = {k: statistics.median(r[k][0] for r in rounds) for k in ("csvshare", "wc")}
cpu = {k: statistics.median(r[k][1] for r in rounds) for k in ("csvshare", "wc")}
ratio = wall["csvshare"] / wall["wc"]
worst = max(r["csvshare"][0] / r["wc"][0] for r in rounds)


def earlier(name):
    try:
        return float(open(os.path.join(bench_dir, name)).read())
    except (OSError, ValueError):
        return None


if shape == "longfield" and earlier("ratio-big"):
    target = f"{2 * earlier('ratio-big'):.2f}"
    print(f"{shape}: target twice big's ratio of {earlier('ratio-big'):.2f}")
with open(os.path.join(bench_dir, "ratio-" + shape), "w") as f:
    f.write(f"{ratio}\n")
ok_speed = not target or ratio <= float(target)
ok_digest = digest == expected
print(f"{shape}: {int(size) / 1e6:.0f} MB, median of {len(rounds)} alternating runs "
      f"(load {load}): csvshare {wall['csvshare'] * 1000:.0f} ms "
      f"({cpu['csvshare'] * 1000:.0f} ms CPU), wc -l {wall['wc'] * 1000:.0f} ms "
      f"({cpu['wc'] * 1000:.0f} ms CPU), ratio {ratio:.2f}, worst round {worst:.2f}"
      + (f" (target <= {target}) {'ok' if ok_speed else 'MISSED'}" if target else ""))
peak_mib = int(peak_kib) / 1024
print(f"{shape}: peak memory {peak_mib:.1f} MiB"
      + (f" (target <= {peak_target}) {'ok' if peak_mib <= float(peak_target) else 'MISSED'}"
         if peak_target else ""))
if shape.startswith("distinct-"):
    per_value = int(peak_kib) * 1024 / int(values)
    with open(os.path.join(bench_dir, "bytes-per-value-" + shape), "w") as f:
        f.write(f"{per_value}\n")
    seconds_per_value = wall["csvshare"] / int(values)
    line = (f"{shape}: {int(values):,} values, {seconds_per_value * 1e9:.0f} ns and "
            f"peak memory {per_value:.0f} bytes per value")
    first_bytes = earlier("bytes-per-value-distinct-1m")
    if first_values and first_bytes:
        # The time itself, not the ratio to wc -l: wc takes about 9 ns a row
        # at 1 M and 6 at 20 M (medians here), which would make the larger
        # runs look 1.6 times dearer per value than they are.
        costs = [(r["csvshare"][0] / int(values)) / (r["first"][0] / int(first_values))
                 for r in rounds]
        cost = statistics.median(costs)
        line += (f"; per value {cost:.2f}x the time of distinct-1m in the same rounds "
                 f"(worst round {max(costs):.2f}; target <= 1.3) "
                 f"{'ok' if cost <= 1.3 else 'MISSED'}, {per_value / first_bytes:.2f}x its "
                 f"memory (target <= 1.0) {'ok' if per_value <= first_bytes * 1.0 else 'MISSED'}")
    print(line)
print(f"{shape}: output sha256 {digest} "
      + ("matches" if ok_digest else f"DIFFERS from the expected {expected or '(none recorded)'}"))
sys.exit(0 if ok_digest else 1)
EOF
