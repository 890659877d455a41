#!/usr/bin/env bash
# Runs the whole suite. Tests that need a display or a session bus get them from this wrapper: a virtual X server and
# a private D-Bus session (scripts/with-session-bus.sh), both on this machine only.
set -euo pipefail
build=${1:-build}
jobs=${JOBS:-$(nproc)}
if [ -z "${DISPLAY:-}" ] && [ -z "${GC_TEST_WRAPPED:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  export GC_TEST_WRAPPED=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$(dirname "$0")/with-session-bus.sh" bash "$0" "$build"
fi
# The window toolkit's accessibility bridge has no bus service here and would only warn about it.
export NO_AT_BRIDGE=1
exec ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
