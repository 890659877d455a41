#!/usr/bin/env bash
# Runs every benchmark binary in the build's bench folder, then what the pages and the program cost at rest and
# while streaming (bench/page_cost.mjs, in headless Chromium), then the program's wake-ups at rest
# (bench/idle_wakeups.sh).
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
echo "== page_cost"
NODE_PATH="$(dirname "$0")/../tests/peers/node_modules" node "$(dirname "$0")/../bench/page_cost.mjs" "$build/glowcast"
echo "== idle_wakeups"
bash "$(dirname "$0")/../bench/idle_wakeups.sh" "$build/glowcast"
