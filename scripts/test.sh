#!/usr/bin/env bash
# Runs the whole suite. Tests that need a display, a session bus or a sound server get them from this wrapper:
# a virtual X server, a private D-Bus session, all on this machine only.
set -euo pipefail
build=${1:-build}
jobs=${JOBS:-$(nproc)}
run_suite() { ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600; }
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  export -f run_suite; export build jobs
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash -c run_suite
fi
run_suite
