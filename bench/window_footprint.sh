#!/usr/bin/env bash
# Memory of the dashboard window: proportional set size (PSS, smaps_rollup) of glowcast and its web processes
# showing the real dashboard in the native window, then of a Chromium app window showing the same dashboard
# (served by glowcast in browser mode, so the page runs against the real program), at the same window size and after
# the same settle time, one after the other in one run. Prints the figure and the breakdown per process of each, and
# then each one's CPU and wake-ups at rest beside the other's.
#
# The kernel's PSS splits a shared page among every process on the machine that maps it, so other programs using the
# same libraries (another WebKit or Chromium, other X servers with their GL driver) make it read lower, by up to
# 40 % on a busy machine. So the script also computes PSS as if this run's session were alone: from the page frames
# (root), each page divided among the processes of this network namespace only (the X server, the bus, glowcast,
# Chromium), which is the figure to compare; and "alone", each page of the measured processes counted once. It
# names processes of other sessions that map the same engine.
#
# Usage: bench/window_footprint.sh [path/to/glowcast]
#   SETTLE_SECONDS=15 (after the window appears), SAMPLES=3 (2 s apart; the breakdown is of the last one),
#   REST_SECONDS=20 (then CPU and wake-ups at rest of each: voluntary context switches of every thread of the window's
#   processes; Chromium's side counts the browser-mode program serving it too)
#   MAPPINGS=25 also prints each glowcast process's largest mappings by PSS (kernel figures, summed per file;
#   anonymous memory as [heap], [anon] or [stack])
#   needs xvfb-run, dbus-run-session, unshare (root), xdotool, chromium and python3
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$here/build/glowcast}")

source "$here/bench/own_session.sh"
in_own_session "$0" "$bin"

exec python3 - "$bin" "${SETTLE_SECONDS:-15}" "${SAMPLES:-3}" "${MAPPINGS:-0}" "${REST_SECONDS:-20}" <<'PY'
import array, os, re, shutil, signal, subprocess, sys, tempfile, threading, time

binary, settle, samples, top_mappings = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rest = float(sys.argv[5])
MB = 1024.0

def children_map():
    kids = {}
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
            kids.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(p))
        except (OSError, ValueError):
            pass
    return kids

def tree(root):
    kids, out = children_map(), [root]
    for pid in out:
        out.extend(kids.get(pid, []))
    return out

def rollup(pid):
    d = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                d[parts[0].rstrip(":")] = int(parts[1])
    return d

def label(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
    except OSError:
        return "?"
    kind = re.search(r"--type=(\S+)", cmdline)
    if name == "chromium":
        return f"chromium {kind.group(1) if kind else 'browser'}"
    return name

def frames(pid):
    """Page frame numbers of the pages the process has resident (empty without the right to read them)."""
    spans = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+$", head[0]):
                a, b = (int(x, 16) for x in head[0].split("-"))
                spans.append([a >> 12, b >> 12, 0])
            elif head[0] == "Rss:":
                spans[-1][2] = int(head[1])
    out = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pm:
        for a, b, rss in spans:
            if not rss:
                continue
            for start in range(a, b, 1 << 18):
                pm.seek(start * 8)
                buf = pm.read(min(1 << 18, b - start) * 8)
                entries = array.array("Q")
                entries.frombytes(buf[: len(buf) // 8 * 8])
                out.update(e & ((1 << 55) - 1) for e in entries if e >> 63)
    out.discard(0)  # frame numbers read as zero without CAP_SYS_ADMIN
    return out

def zero_pages(pages):
    with open("/proc/kpageflags", "rb") as flags:
        found = set()
        for pfn in pages:
            flags.seek(pfn * 8)
            if (int.from_bytes(flags.read(8), "little") >> 24) & 1:
                found.add(pfn)
        return found

def same_session(pid):
    try:
        return os.readlink(f"/proc/{pid}/ns/net") == os.readlink("/proc/self/ns/net")
    except OSError:
        return False

def session_figures(pids):
    """PSS as if only this session ran (its X server, bus and programs; every process of this network namespace):
    each page divided among the processes of the session that map it. Also the pages of pids counted once
    ("alone"). None where page frame numbers cannot be read."""
    try:
        session = [int(p) for p in os.listdir("/proc") if p.isdigit() and same_session(p)]
        sets = {}
        for pid in set(session) | set(pids):
            try:
                sets[pid] = frames(pid)
            except OSError:
                pass
        if not any(sets.get(pid) for pid in pids):
            return None
        mappers = {}
        for got in sets.values():
            for pfn in got:
                mappers[pfn] = mappers.get(pfn, 0) + 1
        zero = zero_pages(set().union(*(sets.get(pid, set()) for pid in pids)))
        pss = {pid: sum(1 / mappers[pfn] for pfn in sets.get(pid, ()) if pfn not in zero) * 4 / MB for pid in pids}
        alone = len(set().union(*(sets.get(pid, set()) for pid in pids)) - zero) * 4 / MB
        return pss, alone
    except OSError:
        return None

def sharers(pids, pattern):
    """Processes of other sessions that map a library the measured ones use."""
    mine, found = set(pids), []
    for p in os.listdir("/proc"):
        if not p.isdigit() or int(p) in mine or same_session(p):
            continue
        try:
            with open(f"/proc/{p}/maps") as f:
                if re.search(pattern, f.read()):
                    found.append(f"{p} {open(f'/proc/{p}/comm').read().strip()}")
        except OSError:
            pass
    return found

def mappings(pid):
    """PSS, private dirty and shared clean (kB) per mapped file; anonymous memory by kind."""
    out, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+$", head[0]):
                name = " ".join(head[5:]) if len(head) > 5 else "[anon]"
                if name.startswith("[stack"):
                    name = "[stack]"
                out.setdefault(name, [0, 0, 0])
            elif head[0] in ("Pss:", "Private_Dirty:", "Shared_Clean:"):
                out[name][("Pss:", "Private_Dirty:", "Shared_Clean:").index(head[0])] += int(head[1])
    return out

def measure(root, pattern, with_mappings=False):
    totals, rows = [], []
    for i in range(samples):
        if i:
            time.sleep(2)
        rows = []
        for pid in tree(root):
            try:
                rows.append((pid, label(pid), rollup(pid)))
            except OSError:
                pass
        totals.append(sum(r[2].get("Pss", 0) for r in rows) / MB)
    pids = [r[0] for r in rows]
    maps = {}
    for pid in pids if top_mappings and with_mappings else ():
        try:
            maps[pid] = mappings(pid)
        except OSError:
            pass
    return {"totals": totals, "rows": rows, "mappings": maps, "session": session_figures(pids), "sharers": sharers(pids, pattern)}

def window_of(pid, name, limit=60):
    """The id and size of the first visible window of the process (or, with a name, of that title)."""
    t0 = time.monotonic()
    while time.monotonic() - t0 < limit:
        args = ["xdotool", "search", "--onlyvisible"] + (["--name", name] if name else ["--pid", str(pid)])
        found = subprocess.run(args, capture_output=True, text=True).stdout.split()
        for wid in found:
            geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True)
            g = dict(l.split("=") for l in geo.stdout.split())
            if int(g.get("WIDTH", 0)) > 100:
                return wid, int(g["WIDTH"]), int(g["HEIGHT"])
        time.sleep(0.2)
    sys.exit(f"no window of {name or pid} within {limit} s")

def wakes(roots):
    """Per thread (process name, thread name): voluntary context switches, and per process CPU ticks."""
    out, cpu = {}, 0
    for root in roots:
        for pid in tree(root):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    st = f.read()
                fields = st[st.rindex(")") + 2:].split()
                cpu += int(fields[11]) + int(fields[12])
                with open(f"/proc/{pid}/comm") as f:
                    pname = f.read().strip()
                for tid in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{tid}/comm") as f:
                        name = f.read().strip()
                    with open(f"/proc/{pid}/task/{tid}/status") as f:
                        v = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))
                    out[(pname, name)] = out.get((pname, name), 0) + v
            except (OSError, ValueError, AttributeError):
                pass
    return out, cpu

def at_rest(roots, seconds):
    """CPU (per cent of a core) and wake-ups a second of the process trees at rest, with the busiest threads."""
    a, ca = wakes(roots)
    t0 = time.monotonic()
    time.sleep(seconds)
    b, cb = wakes(roots)
    dt = time.monotonic() - t0
    rates = {k: (v - a.get(k, 0)) / dt for k, v in b.items()}
    return {"cpu": (cb - ca) / os.sysconf("SC_CLK_TCK") / dt * 100, "wakes": sum(rates.values()),
            "threads": sorted(((r, k) for k, r in rates.items() if r >= 0.5), reverse=True)}

def report_rest(title, r):
    print(f"{title} at rest: {r['cpu']:.2f} % of a core, {r['wakes']:.1f} wake-ups a second")
    for rate, (pname, name) in r["threads"][:8]:
        print(f"  {pname:<16} {name:<20} {rate:5.1f}/s")

def fresh_place():
    work = tempfile.mkdtemp(prefix="gc-bench-window-")
    os.makedirs(f"{work}/root/overlay")
    os.makedirs(f"{work}/home")
    with open(f"{work}/root/overlay/overlay.html", "w") as f:
        f.write("<!doctype html><title>overlay</title>")
    env = {k: v for k, v in os.environ.items() if k != "GC_BENCH_INNER"}
    env.update(HOME=f"{work}/home", GC_ROOT=f"{work}/root", XDG_STATE_HOME=f"{work}/state",
               XDG_CACHE_HOME=f"{work}/cache", XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data")
    return work, env

def stop(child):
    if child.poll() is None:
        child.send_signal(signal.SIGINT)
        try:
            child.wait(20)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()

def report(title, size, m):
    t, session = m["totals"], m["session"]
    spread = f"samples {min(t):.1f}-{max(t):.1f}" if len(t) > 1 else "one sample"
    line = f"{title} ({size[0]}x{size[1]}): {t[-1]:.1f} MB PSS in {len(m['rows'])} processes ({spread})"
    if session:
        line += f"; {sum(session[0].values()):.1f} MB PSS in this session alone, {session[1]:.1f} MB alone"
    print(line)
    for pid, name, r in m["rows"]:
        own = f", {session[0][pid]:6.1f} MB in this session alone" if session else ""
        print(f"  {name:<24} {r.get('Pss', 0) / MB:6.1f} MB (anon {r.get('Pss_Anon', 0) / MB:5.1f}, "
              f"file {r.get('Pss_File', 0) / MB:5.1f}, shmem {r.get('Pss_Shmem', 0) / MB:4.1f}){own}")
        top = sorted(m["mappings"].get(pid, {}).items(), key=lambda kv: -kv[1][0])[:top_mappings]
        for path, (pss, dirty, clean) in top:
            print(f"      {pss / MB:6.1f} MB (private dirty {dirty / MB:5.1f}, shared clean {clean / MB:5.1f})  {path}")
    if m["sharers"]:
        print(f"  note: {len(m['sharers'])} processes of other sessions map the same engine and share its pages: "
              + ", ".join(m["sharers"][:5]) + (" ..." if len(m["sharers"]) > 5 else ""))

places = []
try:
    # glowcast, native window.
    work, env = fresh_place()
    places.append(work)
    env["GLOWCAST_SHELL"] = "native"
    gc = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=open(f"{work}/glowcast.log", "w"))
    _, width, height = window_of(gc.pid, "^glowcast$")
    time.sleep(settle)
    if gc.poll() is not None:
        sys.exit(f"glowcast ended ({gc.returncode}) before it was measured")
    native = measure(gc.pid, r"libwebkit2gtk", with_mappings=True)
    native_rest = at_rest([gc.pid], rest)
    stop(gc)

    # The same dashboard in a Chromium app window of the same size, served by glowcast in browser mode.
    work, env = fresh_place()
    places.append(work)
    env["GLOWCAST_SHELL"] = "browser"
    server = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    address = None
    for line in server.stdout:
        m = re.match(r"^glowcast dashboard: (http://\S+)$", line.strip())
        if m:
            address = m.group(1)
            break
    if not address:
        sys.exit("glowcast in browser mode printed no dashboard address")
    threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()  # never let it block
    chromium = subprocess.Popen(
        ["chromium", "--no-sandbox", "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", f"--user-data-dir={work}/chromium", f"--window-size={width},{height}",
         "--window-position=0,0", f"--app={address}"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, cw, ch = window_of(chromium.pid, None)
    time.sleep(settle)
    browser = measure(chromium.pid, r"/chromium/chromium\b")
    browser_rest = at_rest([chromium.pid, server.pid], rest)
    stop(chromium)
    stop(server)

    report("glowcast native window", (width, height), native)
    report("chromium app window", (cw, ch), browser)
    line = f"glowcast against chromium: {native['totals'][-1] / browser['totals'][-1]:.2f} of its PSS"
    if native["session"] and browser["session"]:
        line += (f", {sum(native['session'][0].values()) / sum(browser['session'][0].values()):.2f} in this "
                 f"session alone, {native['session'][1] / browser['session'][1]:.2f} alone")
    print(line)
    report_rest("glowcast native window", native_rest)
    report_rest("chromium app window with glowcast in browser mode", browser_rest)
    print(f"glowcast against chromium at rest: {native_rest['cpu'] / max(browser_rest['cpu'], 0.01):.2f} of its CPU, "
          f"{native_rest['wakes'] / max(browser_rest['wakes'], 0.01):.2f} of its wake-ups")
finally:
    for work in places:
        shutil.rmtree(work, ignore_errors=True)
PY
