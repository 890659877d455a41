#!/usr/bin/env bash
# Runs the whole suite. Tests that need a display or a session bus get them from this wrapper: a virtual X server and
# a private D-Bus session (scripts/with-session-bus.sh), both on this machine only. At the end it prints the suite's
# own figures: the ten slowest tests and the wall-clock total (the whole log is kept in <build>/test-times.log).
# Arguments after the build folder go to ctest (`-L e2e`, `-R name`).
set -euo pipefail
build=${1:-build}
shift || true
jobs=${JOBS:-$(nproc)}
if [ -z "${DISPLAY:-}" ] && [ -z "${GC_TEST_WRAPPED:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  export GC_TEST_WRAPPED=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$(dirname "$0")/with-session-bus.sh" bash "$0" "$build" "$@"
fi
# The window toolkit's accessibility bridge has no bus service here and would only warn about it.
export NO_AT_BRIDGE=1
log=$build/test-times.log
start=$(date +%s)
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@" 2>&1 | tee "$log" || status=$?
end=$(date +%s)
# ctest's result lines: "  12/1295 Test  #345: e2e.name ........   Passed   12.34 sec".
echo
echo "The ten slowest tests (seconds):"
# awk reads to the end (head would leave sort writing to a closed pipe, which pipefail turns into a failed run).
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$log" | sort -rn |
  awk 'NR <= 10 { printf "  %8.1f  %s\n", $1, $2 }'
echo "Total: $(( (end - start) / 60 )) min $(( (end - start) % 60 )) s wall-clock, $jobs jobs."
exit "$status"
