#!/usr/bin/env bash
# Runs the whole suite. Tests that need a display or a session bus get them from this wrapper: a virtual X server and
# a private D-Bus session, both on this machine only.
set -euo pipefail
build=${1:-build}
jobs=${JOBS:-$(nproc)}
if [ -z "${DISPLAY:-}" ] && [ -z "${GC_TEST_WRAPPED:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  export GC_TEST_WRAPPED=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$build"
fi
exec ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
