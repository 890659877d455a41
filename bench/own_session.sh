# Sourced by the bench scripts that start the real program. `in_own_session script program` runs the script again
# (with the program as its argument) inside a network namespace of its own, so the hub's fixed port 4747 is free
# whatever the host runs, with a session bus and a virtual display of its own; inside, it returns at once.
# GC_BENCH_INNER marks the inner run (the scripts keep it out of the program's environment).
in_own_session() {
  [ "${GC_BENCH_INNER:-}" = 1 ] && return 0
  exec env GC_BENCH_INNER=1 unshare -n -- sh -c 'ip link set lo up &&
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$1"' "$1" "$2"
}
