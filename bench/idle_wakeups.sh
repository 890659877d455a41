#!/usr/bin/env bash
# Wake-ups of the program at rest: glowcast on a fresh data root, nothing connected and nothing playing, left to
# settle, then its threads' voluntary context switches (each one a sleep that ended) counted over a window, per
# thread name, and then the files it opened over a second window (strace, when present, on openat).
#
# Usage: bench/idle_wakeups.sh [path/to/glowcast]
#   SHELL_KIND=browser (the dashboard served to no browser; "native" opens the window on the virtual display)
#   SETTLE_SECONDS=20, WINDOW_SECONDS=20
#   needs unshare (root), dbus-run-session, xvfb-run (native) and python3; strace for the openat count
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$here/build/glowcast}")

source "$here/bench/own_session.sh"
in_own_session "$0" "$bin"

exec python3 - "$bin" "${SHELL_KIND:-browser}" "${SETTLE_SECONDS:-20}" "${WINDOW_SECONDS:-20}" <<'PY'
import os, shutil, signal, subprocess, sys, tempfile, time
from collections import Counter

binary, shell, settle, window = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
work = tempfile.mkdtemp(prefix="gc-bench-idle-")
os.makedirs(f"{work}/root/overlay")
os.makedirs(f"{work}/home")
with open(f"{work}/root/overlay/overlay.html", "w") as f:
    f.write("<!doctype html><title>overlay</title>")
env = {k: v for k, v in os.environ.items() if k != "GC_BENCH_INNER"}
env.update(HOME=f"{work}/home", GC_ROOT=f"{work}/root", XDG_STATE_HOME=f"{work}/state", GLOWCAST_SHELL=shell)
if shell == "browser":
    env.pop("DISPLAY", None)

def switches(pid):
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                vol = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
            out[tid] = (name, vol)
        except (OSError, StopIteration):
            pass
    return out

gc = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL, start_new_session=True)
try:
    time.sleep(settle)
    before = switches(gc.pid)
    time.sleep(window)
    after = switches(gc.pid)
    # The trace stops every thread at each call it follows, which is a wake-up of its own: a window of its own.
    trace = None
    if shutil.which("strace"):
        trace = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=openat", "-o", f"{work}/openat.txt",
                                  "-p", str(gc.pid)], stderr=subprocess.DEVNULL)
        time.sleep(window)
        trace.send_signal(signal.SIGINT)
        trace.wait()
    per_name = Counter()
    for tid, (name, vol) in after.items():
        per_name[name] += vol - before.get(tid, (name, 0))[1]
    total = sum(per_name.values())
    print(f"{binary} ({shell}): {total / window:.2f} wake-ups a second at rest over {window:.0f} s")
    for name, n in per_name.most_common():
        if n:
            print(f"  {name:<20} {n / window:7.2f}/s")
    if trace:
        opened = Counter()
        with open(f"{work}/openat.txt") as f:
            for line in f:
                if '"' in line:
                    opened[line.split('"')[1]] += 1
        print(f"  openat: {sum(opened.values()) / window:.2f}/s")
        for path, n in opened.most_common(5):
            print(f"    {n / window:6.2f}/s {path}")
finally:
    os.killpg(gc.pid, signal.SIGINT)
    try:
        gc.wait(20)
    except subprocess.TimeoutExpired:
        os.killpg(gc.pid, signal.SIGKILL)
        gc.wait()
    shutil.rmtree(work, ignore_errors=True)
PY
