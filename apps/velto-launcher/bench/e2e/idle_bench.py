#!/usr/bin/env python3
"""Idle cost of the launcher: processor time of all its processes while nobody touches it.

The launcher starts with the shipped shell, or with an empty page in its place (the same
program showing nothing), under Xvfb with software rendering as `make run` uses it; once the
shell's document has loaded and start-up has settled, the processor time of the launcher and
every process below it (the engine's network and web processes) is read over a 30 s window:
the run time of every thread (/proc/PID/task/TID/schedstat), with utime + stime
(/proc/PID/stat) beside it as a cross-check. Runs alternate between the two shells.

Called by e2e_bench.py (`bench_idle`); on its own:

    idle_bench.py --launcher build/bin/velto-launcher --shell-web crates/velto-shell/web
"""

import argparse
import os
import pathlib
import shutil
import sys
import tempfile
import time

import procs

WINDOW_S = 30.0
# Start-up's tail (the engine's first collections, caches written) is not idle time.
SETTLE_S = 5.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Nothing to draw; like the shipped shell it asks for the list of pages once loaded, so that the
# launcher's line says when the document is there.
EMPTY_PAGE = (
    "<!doctype html><html><head><meta charset='utf-8'><title>empty</title></head><body><script>"
    "window.ipc.postMessage(JSON.stringify({cmd:'list_pages'}))</script></body></html>\n"
)


def descendants_and_self(pid):
    """`pid` and every live process below it, by parent links (the engine's processes may sit
    in sessions of their own)."""
    children = {}
    for child, _, fields in procs.process_stats():
        children.setdefault(int(fields[1]), []).append(child)
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def processor_times(pids):
    """For each process in `pids` still alive: its utime + stime in seconds (/proc/PID/stat,
    counted in clock ticks, its ended threads included) and the run time of each live thread
    in nanoseconds (/proc/PID/task/TID/schedstat)."""
    times = {}
    for pid in pids:
        try:
            stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
            threads = {}
            for tid in os.listdir(f"/proc/{pid}/task"):
                try:
                    threads[tid] = int(pathlib.Path(f"/proc/{pid}/task/{tid}/schedstat")
                                       .read_text().split()[0])
                except OSError:
                    pass  # the thread ended meanwhile
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        times[pid] = ((int(fields[11]) + int(fields[12])) / CLOCK_TICKS, threads)
    return times


def idle_share(run, window=WINDOW_S):
    """Share of one core (%) the run's processes used over `window` seconds, as (from the
    threads' run times, from utime + stime). An idle run uses a few ticks in 30 s, so the
    ticks' 10 ms steps are too coarse for a ratio: the threads' nanoseconds are the figure,
    the ticks a cross-check (a thread that ends within the window takes its time with it from
    the first, not from the second). Processes and threads that start within the window count
    from their start."""
    before = processor_times(descendants_and_self(run.proc.pid))
    started = time.monotonic()
    time.sleep(window)
    after = processor_times(descendants_and_self(run.proc.pid))
    elapsed = time.monotonic() - started
    ns = ticks = 0.0
    for pid, (seconds, threads) in after.items():
        old_seconds, old_threads = before.get(pid, (0.0, {}))
        ticks += seconds - old_seconds
        ns += sum(t - old_threads.get(tid, 0) for tid, t in threads.items())
    return 100.0 * ns / 1e9 / elapsed, 100.0 * ticks / elapsed


def prepare_empty_web(target):
    target.mkdir(parents=True)
    (target / "index.html").write_text(EMPTY_PAGE)
    return target


def bench_idle(args, display, tmp, api_base):
    """Medians over `args.runs` alternating runs; returns (results, table rows)."""
    from e2e_bench import Run, median, prepare_app  # the benchmark's own process helpers

    apps = pathlib.Path(tmp)
    exes = {
        "shipped": prepare_app(apps / "app-idle-shipped", args.launcher, args.shell_web),
        "empty": prepare_app(apps / "app-idle-empty", args.launcher,
                             prepare_empty_web(apps / "idle-empty-web")),
    }
    shares = {who: [] for who in exes}
    tick_shares = {who: [] for who in exes}
    for index in range(args.runs):
        for who, exe in exes.items():
            folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix=f"idle-{who}-{index}-"))
            run = Run([str(exe), "--api", api_base], display, folder)
            try:
                # Both documents ask for the list of pages as they start.
                run.wait_lines(r"list_pages -> 0 window\(s\)", 1)
                time.sleep(SETTLE_S)
                precise, ticked = idle_share(run)
                shares[who].append(precise)
                tick_shares[who].append(ticked)
            finally:
                run.stop()
        print(f"  idle run {index + 1}/{args.runs}: shipped {shares['shipped'][-1]:.3f} % "
              f"({tick_shares['shipped'][-1]:.2f} % by ticks), empty {shares['empty'][-1]:.3f} % "
              f"({tick_shares['empty'][-1]:.2f} %) of a core", file=sys.stderr)
    shipped, empty = median(shares["shipped"]), median(shares["empty"])
    ratio = shipped / empty if empty > 0 else None
    rows = [
        (f"idle {WINDOW_S:g} s, shipped shell: all processes (% of a core)", shipped, 1.0,
         shipped / 1.0, "≤ 1 % of a core", shipped <= 1.0, "1 %"),
        ("  against the same program showing an empty page (% of a core)", shipped, empty, ratio,
         "≤ 1.10 × empty page", ratio is not None and ratio <= 1.10, "empty page"),
    ]
    results = {"window_s": WINDOW_S, "settle_s": SETTLE_S, "percent_of_a_core": shares,
               "percent_of_a_core_by_ticks": tick_shares,
               "shipped": shipped, "empty": empty, "ratio": ratio}
    return results, rows


def main():
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    from e2e_bench import print_table, start_xvfb

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, type=pathlib.Path)
    parser.add_argument("--shell-web", required=True, type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    args.launcher, args.shell_web = args.launcher.resolve(), args.shell_web.resolve()
    load = " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="velto-idle-bench-")
    try:
        results, rows = bench_idle(args, display, tmp, "http://127.0.0.1:4000")
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(tmp, ignore_errors=True)
    print(results)
    print_table(rows, load)


if __name__ == "__main__":
    main()
