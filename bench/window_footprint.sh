#!/usr/bin/env bash
# Memory of the dashboard window: proportional set size (PSS) of glowcast and its web processes, showing the real
# dashboard page in the native window under a virtual display, next to a Chromium app window showing the same page.
# Usage: bench/window_footprint.sh [path/to/glowcast]   (needs xvfb-run and chromium; prints one line per case)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$here/build/glowcast}")
settle=${SETTLE_SECONDS:-8}

if [ -z "${DISPLAY:-}" ]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$bin"
fi

# PSS in kB of a process and everything below it.
pss_tree() {
  local total=0 pid
  for pid in $(pstree -pT "$1" | grep -o '([0-9]\+)' | tr -d '()'); do
    local kb
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}
count_tree() { pstree -pT "$1" | grep -o '([0-9]\+)' | wc -l; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# glowcast, native window, on a data root of its own and a hub port that no other run uses.
mkdir -p "$work/root/overlay" "$work/home"
echo '<!doctype html><title>overlay</title>' > "$work/root/overlay/overlay.html"
HOME="$work/home" GC_ROOT="$work/root" GLOWCAST_SHELL=native "$bin" >"$work/glowcast.log" 2>&1 &
gc=$!
sleep "$settle"
gc_pss=$(pss_tree $gc); gc_n=$(count_tree $gc)
kill -INT $gc; wait $gc 2>/dev/null || true

# Chromium app window on the same page files.
(cd "$here/src/ui" && exec python3 -m http.server 0 --bind 127.0.0.1 >"$work/http.log" 2>&1) &
for _ in $(seq 50); do grep -q 'port' "$work/http.log" && break; sleep 0.1; done
port=$(grep -o 'port [0-9]*' "$work/http.log" | head -1 | cut -d' ' -f2)
chromium --no-sandbox --no-first-run --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/chromium" --app="http://127.0.0.1:$port/index.html" >/dev/null 2>&1 &
cr=$!
sleep "$settle"
cr_pss=$(pss_tree $cr); cr_n=$(count_tree $cr)

printf 'glowcast native window: %d MB PSS in %d processes\n' $((gc_pss / 1024)) "$gc_n"
printf 'chromium app window:    %d MB PSS in %d processes\n' $((cr_pss / 1024)) "$cr_n"
