#!/bin/sh
# Runs each libFuzzer target of BUILD for SECONDS, seeded from the committed
# corpus; new inputs stay in BUILD/fuzz-corpus, crashes in BUILD/fuzz-artifacts.
# Fails on the first target that finds something. FUZZ_SEED, when set and
# not 0, fixes libFuzzer's seed so that a run can be repeated.
#
#   fuzz/run.sh BUILD SECONDS TARGET...
set -eu
build=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
for target in "$@"; do
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work" "$build/fuzz-artifacts"
  dict=""
  [ -f "$here/$target.dict" ] && dict="-dict=$here/$target.dict"
  echo "fuzzing $target for $seconds s"
  # -timeout: one input that takes this long is a finding (a hang), not a pause.
  "$build/fuzz/${target}_fuzz" "$work" "$here/corpus/$target" $dict \
    -seed="${FUZZ_SEED:-0}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" 2>"$build/fuzz-$target.log" || {
    tail -n 60 "$build/fuzz-$target.log"
    echo "fuzz target $target found a fault; the input is in $build/fuzz-artifacts/" >&2
    exit 1
  }
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/fuzz-$target.log"
done
