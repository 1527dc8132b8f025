"""Start benchmarks of the launcher, under Xvfb.

  - a second start that hands its launch over to a running launcher, process start -> exit,
    against the same start of the program before its window shell became a module loaded only
    by a start that becomes the launcher (measured in the same run when its build is given,
    else the figure measured on this machine before the change), and against a minimal C
    program that connects to a Unix socket and writes one message;
  - the first start to the shell loaded, against that earlier build likewise;
  - the running launcher's time from receiving a hand-over to the new page window's `open`
    event in the shell.

Called from e2e_bench.py, which passes its loopback server, its Run class and its app folders;
runnable on its own too (python3 start_bench.py --help).
"""

import json
import os
import pathlib
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
PREFIX = "[QOVA Velto] "
# Figures of the program before the change (commit ae160f0, built with the bench preset),
# measured with this module beside the current one on the development machine (15 processors,
# shared with other builds; load average about 6): used when no build of it is given.
TODAY_SECOND_START_MS = 65.0
TODAY_FIRST_START_MS = 974.1
# The running launcher takes at most 5 hand-overs a second; the runs keep well below that.
HAND_OVER_PACE_S = 0.3
# Page windows the hand-over row opens in one launcher: one to warm up, the rest measured (the
# launcher holds at most 8).
OPEN_RUNS = 7


def median(values):
    return statistics.median(values) if values else None


def compile_socket_hello(folder):
    exe = pathlib.Path(folder) / "socket_hello"
    subprocess.run(["cc", "-O2", "-o", str(exe), str(HERE / "socket_hello.c")], check=True)
    return exe


def timed_spawn(argv, env):
    """Process start -> exit of one program, in ms, with its exit status and what it wrote to
    its standard error (a pipe, read once it has ended); as little as possible of the
    benchmark's own work falls inside (posix_spawn, then waitpid)."""
    read_end, write_end = os.pipe()
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
        (os.POSIX_SPAWN_DUP2, write_end, 2),
        (os.POSIX_SPAWN_CLOSE, read_end),
    ]
    try:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(str(argv[0]), [str(a) for a in argv], env, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        elapsed = (time.perf_counter_ns() - start) / 1e6
        os.close(write_end)
        write_end = -1
        with os.fdopen(read_end, "rb") as pipe:
            read_end = -1
            text = pipe.read().decode(errors="replace")
    finally:
        for fd in (read_end, write_end):
            if fd >= 0:
                os.close(fd)
    return elapsed, os.waitstatus_to_exitcode(status), text


class SocketSink:
    """A Unix socket that takes connections and reads each to its end: what the C program
    connects to."""

    def __init__(self, path):
        self.path = str(path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)
        self.received = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            with peer:
                while peer.recv(4096):
                    pass
            self.received += 1

    def close(self):
        self.listener.close()


def hello_runs(exe, tmp, runs):
    """The C program's runs, paced as the second starts are (a program started after a pause
    finds colder caches than one started right after the last)."""
    sink = SocketSink(pathlib.Path(tmp) / "hello.sock")
    times = []
    try:
        for run in range(runs + 1):
            time.sleep(HAND_OVER_PACE_S)
            elapsed, status, _ = timed_spawn([exe, sink.path, '{"open":[]}'], {})
            if status != 0:
                raise RuntimeError(f"socket_hello ended with status {status}")
            if run > 0:  # the first run only brings the program into the page cache
                times.append(elapsed)
    finally:
        sink.close()
    return times


def second_start_once(exe, env):
    elapsed, status, text = timed_spawn([exe], env)
    if status != 0 or PREFIX + "launch handed to the running launcher" not in text:
        raise RuntimeError(f"a second start did not hand over (status {status}):\n{text}")
    return elapsed


def start_running(run_class, exe, server, display, tmp, name):
    folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix=f"{name}-"))
    server.clear()
    run = run_class([str(exe), "--api", server.base], display, folder)
    server.wait(lambda r: r.get("type") == "shell-load", process=run.proc)
    run.wait_lines(r"API base: .*", 1)
    return run, folder


def bench_second_starts(server, display, tmp, run_class, programs, runs):
    """Second starts of each program against a running launcher of its own, taking turns."""
    running = {}
    times = {name: [] for name in programs}
    try:
        for name, exe in programs.items():
            running[name] = start_running(run_class, exe, server, display, tmp, f"second-{name}")
        for run in range(runs + 1):
            for name, exe in programs.items():
                time.sleep(HAND_OVER_PACE_S)
                proc, _ = running[name]
                elapsed = second_start_once(exe, proc.env)
                if run > 0:  # the first one only warms the page cache
                    times[name].append(elapsed)
    finally:
        for proc, _ in running.values():
            proc.stop()
    return times


def hand_over(socket_path, message, timeout=10):
    """What a second start does on the channel: the message, the end of its side, the answer."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.settimeout(timeout)
        client.connect(str(socket_path))
        sent = time.time()
        client.sendall(message.encode())
        client.shutdown(socket.SHUT_WR)
        reply = b""
        while chunk := client.recv(256):
            reply += chunk
    return sent, reply.decode(errors="replace")


def bench_hand_over_to_open(server, display, tmp, run_class, exe):
    """Hand-over received -> the shell's `open` event, one new page window each time."""
    proc, _ = start_running(run_class, exe, server, display, tmp, "open")
    sock = pathlib.Path(proc.env["XDG_RUNTIME_DIR"]) / "qova-velto/launcher.sock"
    times = []
    try:
        for run in range(OPEN_RUNS):
            time.sleep(HAND_OVER_PACE_S)
            url = f"{server.base}/mem/{run + 1}"
            sent, reply = hand_over(sock, json.dumps({"open": [url]}, separators=(",", ":")))
            if not reply.startswith("accepted "):
                raise RuntimeError(f"hand-over not accepted: {reply!r}")
            report = server.wait(lambda r: r.get("type") == "page-open" and r.get("url") == url,
                                 process=proc.proc)[0]
            if run > 0:  # the first page window also starts what every later one shares
                times.append(report["t"] - sent * 1000)
    finally:
        proc.stop()
    return times


def bench_first_starts(server, display, tmp, run_class, programs, runs):
    """Process start -> the shell page's load event, fresh user folders each time (so each is a
    first start), the programs taking turns."""
    times = {name: [] for name in programs}
    for run in range(runs):
        for name, exe in programs.items():
            server.clear()
            folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix=f"first-{name}-{run}-"))
            proc = run_class([str(exe), "--api", server.base], display, folder)
            try:
                report = server.wait(lambda r: r.get("type") == "shell-load", process=proc.proc)[0]
                times[name].append((report["received"] - proc.started) * 1000)
            finally:
                proc.stop()
    return times


def prepare_probe_shell(shell_web, target, prepare_shell_web):
    """The benchmark's shell copy (its load report) with the `open` event report added."""
    index = prepare_shell_web(shell_web, target)
    (target / "handover_probe.js").write_bytes((HERE / "handover_probe.js").read_bytes())
    text = index.read_text().replace(
        "</head>", '  <script src="handover_probe.js"></script>\n</head>', 1)
    index.write_text(text)
    return index


def run_start_bench(server, display, tmp, run_class, prepare_app, prepare_shell_web, launcher,
                    shell_web, base_launcher=None, runs=10):
    """The rows and the raw results."""
    apps = pathlib.Path(tmp)
    probe = prepare_probe_shell(shell_web, apps / "start-shell-web", prepare_shell_web)
    programs = {"launcher": prepare_app(apps / "start-app", launcher, probe.parent)}
    if base_launcher is not None:
        programs["today"] = prepare_app(apps / "start-app-today", base_launcher, probe.parent)
    hello = compile_socket_hello(tmp)

    second = bench_second_starts(server, display, tmp, run_class, programs, runs)
    print("  second starts done", file=sys.stderr)
    small = hello_runs(hello, tmp, runs)
    first = bench_first_starts(server, display, tmp, run_class, programs, runs)
    print("  first starts done", file=sys.stderr)
    opened = bench_hand_over_to_open(server, display, tmp, run_class, programs["launcher"])
    print("  hand-over to open event done", file=sys.stderr)

    results = {"second_start_ms": second, "socket_hello_ms": small, "first_start_ms": first,
               "hand_over_to_open_ms": opened}
    ours_second, ours_first = median(second["launcher"]), median(first["launcher"])
    if "today" in programs:
        today_second, today_first = median(second["today"]), median(first["today"])
        today = "today's build"
    else:
        today_second, today_first = TODAY_SECOND_START_MS, TODAY_FIRST_START_MS
        today = "today, fixed"
    hello_ms = median(small)
    rows = []
    ratio = ours_second / today_second if today_second else None
    rows.append(("second start handing over: process start -> exit (ms)", ours_second,
                 today_second, ratio, "≤ 0.15 × today", ratio is not None and ratio <= 0.15,
                 today))
    ratio = ours_second / hello_ms
    rows.append(("  against a C program: connect to a Unix socket, write one message (ms)",
                 ours_second, hello_ms, ratio, "≤ 3 × C program", ratio <= 3, "C program"))
    ratio = ours_first / today_first if today_first else None
    rows.append(("first start to shell loaded, against today (ms)", ours_first, today_first,
                 ratio, "≤ 1.02 × today", ratio is not None and ratio <= 1.02, today))
    rows.append(("running launcher: hand-over received -> page window's open event (ms)",
                 median(opened), None, None, "", None, ""))
    results["rows"] = [list(row) for row in rows]
    return rows, results


def main():
    import argparse

    import e2e_bench

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, type=pathlib.Path)
    parser.add_argument("--base-launcher", type=pathlib.Path,
                        help="a build of the program before the change, measured beside it")
    parser.add_argument("--shell-web", required=True, type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    server = e2e_bench.Server()
    xvfb, display = e2e_bench.start_xvfb()
    tmp = tempfile.mkdtemp(prefix="velto-start-bench-")
    try:
        rows, results = run_start_bench(
            server, display, tmp, e2e_bench.Run, e2e_bench.prepare_app,
            e2e_bench.prepare_shell_web, args.launcher.resolve(), args.shell_web.resolve(),
            args.base_launcher.resolve() if args.base_launcher else None, args.runs)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        subprocess.run(["rm", "-rf", tmp], check=False)
    print(json.dumps({k: v for k, v in results.items() if k != "rows"}, indent=1))
    e2e_bench.print_table(rows, " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3]))


if __name__ == "__main__":
    main()
