#!/usr/bin/env bash
# Runs a command with a private D-Bus session bus of its own (scripts/session-bus.conf), ended afterwards. The bus's
# own log lines (as root it reports that it may not raise its file limit) stay out of the test output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec 3< <(dbus-daemon --config-file="$here/session-bus.conf" --fork --print-address=1 --print-pid=1 2>/dev/null)
read -r address <&3
read -r bus_pid <&3
exec 3<&-
export DBUS_SESSION_BUS_ADDRESS=$address
trap 'kill "$bus_pid" 2>/dev/null || true' EXIT
status=0
"$@" || status=$?
exit "$status"
