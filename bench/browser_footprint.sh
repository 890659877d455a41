#!/usr/bin/env bash
# Browser mode: resident memory of an idle glowcast, and the time from starting it to the overlay server answering
# /hub-status (median of the runs). Each run has a data root of its own and runs in a network namespace of its
# own, where the hub's fixed port 4747 is free whatever the host runs.
# Usage: bench/browser_footprint.sh [path/to/glowcast]   (RUNS=10, IDLE_SECONDS=3; needs unshare and python3)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$here/build/glowcast}")

if [ "${GC_OWN_NETWORK:-}" != 1 ]; then
  exec env GC_OWN_NETWORK=1 unshare -n -- sh -c 'ip link set lo up && exec bash "$0" "$1"' "$0" "$bin"
fi

exec python3 - "$bin" "${RUNS:-10}" "${IDLE_SECONDS:-3}" <<'PY'
import os, shutil, socket, statistics, subprocess, sys, tempfile, time

binary, runs, idle = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])

def hub_answers():
    try:
        with socket.create_connection(("127.0.0.1", 4747), timeout=0.2) as s:
            s.sendall(b"GET /hub-status HTTP/1.1\r\nHost: 127.0.0.1:4747\r\nConnection: close\r\n\r\n")
            return s.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        return False

# CPU time run and time spent waiting for a CPU, summed over the threads (ns): on a busy machine the wall time to
# the answer is mostly waiting, the run time is what the program itself needs.
def sched_ns(pid):
    run = wait = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                r, w, _ = f.read().split()
            run += int(r); wait += int(w)
        except (OSError, ValueError):
            pass
    return run, wait

def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0

def rollup_kb(pid, key):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0

starts, cpu, waits, rss, pss, libraries = [], [], [], [], [], set()
for run in range(runs):
    work = tempfile.mkdtemp(prefix="gc-bench-browser-")
    os.makedirs(f"{work}/root/overlay"); os.makedirs(f"{work}/home")
    with open(f"{work}/root/overlay/overlay.html", "w") as f:
        f.write("<!doctype html><title>overlay</title>")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=f"{work}/home", GC_ROOT=f"{work}/root", GLOWCAST_SHELL="browser")
    t0 = time.perf_counter()
    child = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not hub_answers():
        if child.poll() is not None:
            sys.exit(f"glowcast exited ({child.returncode}) before /hub-status answered")
        if time.perf_counter() - t0 > 30:
            sys.exit("/hub-status did not answer within 30 s")
        time.sleep(0.0005)
    starts.append((time.perf_counter() - t0) * 1000)
    run_ns, wait_ns = sched_ns(child.pid)
    cpu.append(run_ns / 1e6); waits.append(wait_ns / 1e6)
    time.sleep(idle)
    rss.append(status_kb(child.pid, "VmRSS")); pss.append(rollup_kb(child.pid, "Pss"))
    with open(f"/proc/{child.pid}/maps") as f:
        libraries |= {line.split()[-1] for line in f if ".so" in line}
    child.terminate(); child.wait(10)
    shutil.rmtree(work, ignore_errors=True)

toolkit = sorted(l for l in libraries if "libgtk" in l or "libwebkit" in l or "javascriptcore" in l)
print(f"start to /hub-status: median {statistics.median(starts):.1f} ms over {runs} runs "
      f"(min {min(starts):.1f}, max {max(starts):.1f})")
print(f"  CPU time of the program to that answer: median {statistics.median(cpu):.1f} ms "
      f"(time its threads waited for a CPU: median {statistics.median(waits):.1f} ms; load average "
      f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs)")
print(f"idle resident: median {statistics.median(rss) / 1024:.1f} MB RSS, {statistics.median(pss) / 1024:.1f} MB PSS "
      f"after {idle:g} s; {len(libraries)} shared libraries mapped")
print("window toolkit or web engine mapped: " + (", ".join(toolkit) if toolkit else "none"))
print("  mapped: " + " ".join(sorted({os.path.basename(l) for l in libraries})))
PY
