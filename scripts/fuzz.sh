#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with Debian's clang in a build folder of their own and runs each for a
# while, side by side, from its seeds in fuzz/corpus/<target>/ and what earlier runs found (kept in the build folder).
#   fuzz.sh [build folder] [seconds per target]
# A crash leaves its input in <build folder>/fuzz/artifacts/ and fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-fuzz}
seconds=${2:-10}
clang_version=19

if [ ! -f "$build/build.ninja" ]; then
  CC=clang-$clang_version CXX=clang++-$clang_version cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS=-O1 -gline-tables-only" \
    -DGC_FUZZ=ON -DGC_BUILD_TESTS=OFF -DGC_BUILD_BENCH=OFF >/dev/null
fi
ninja -C "$build" --quiet ${JOBS:+-j "$JOBS"} fuzz_targets

mkdir -p "$build/fuzz/artifacts"
# One target's run; its summary line goes to <name>.result, read once every run has ended.
run_target() {
  local name=$1 time=$2 corpus="$build/fuzz/corpus/$1" log="$build/fuzz/$1.log" seeds=()
  mkdir -p "$corpus"
  [ -d "$here/fuzz/corpus/$name" ] && seeds=("$here/fuzz/corpus/$name")
  if "$build/fuzz/$name" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz/artifacts/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $name: ${runs:-?} runs, $(find "$corpus" -type f | wc -l) inputs in the corpus" >"$build/fuzz/$name.result"
  else
    { echo "fuzz: $name FAILED (log: $log)"
      grep -A30 -m1 'ERROR: \|==ERROR\|runtime error' "$log" | head -40 || tail -40 "$log"; } >"$build/fuzz/$name.result"
  fi
}

# Targets whose parser is one small function or one short file: their coverage grows little after 10 s (measured
# from their seeds), so three of them share one slot, one after another, each for a third of the time.
small=(browser_shell_file_fuzz fortnite_json_fuzz ini_file_fuzz mpris_metadata_fuzz peer_address_fuzz served_path_fuzz
  shortcut_text_fuzz voice_meta_fuzz ws_url_fuzz)

# The slots run side by side, as many at once as there are processors (FUZZ_JOBS overrides), so the whole stage
# takes about (slots / processors) x seconds.
parallel=${FUZZ_JOBS:-$(nproc)}
names=() slots=() shared=()
for source in "$here"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  names+=("$name")
  if [[ " ${small[*]} " == *" $name "* ]]; then shared+=("$name"); else slots+=("$name"); fi
done
for ((i = 0; i < ${#shared[@]}; i += 3)); do slots+=("${shared[*]:i:3}"); done
run_slot() {
  local slot=($1)
  for name in "${slot[@]}"; do run_target "$name" $((seconds / ${#slot[@]} > 0 ? seconds / ${#slot[@]} : 1)); done
}
for name in "${names[@]}"; do rm -f "$build/fuzz/$name.result"; done
for slot in "${slots[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  run_slot "$slot" &
done
wait || true
failed=()
for name in "${names[@]}"; do
  if [ -f "$build/fuzz/$name.result" ]; then
    cat "$build/fuzz/$name.result"
    grep -q "^fuzz: $name FAILED" "$build/fuzz/$name.result" && failed+=("$name")
  else
    echo "fuzz: $name ended without a result"
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
