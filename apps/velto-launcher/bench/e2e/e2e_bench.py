#!/usr/bin/env python3
"""End-to-end benchmark of the launcher against a plain WebKitGTK program, under Xvfb.

Runs the real launcher and the baseline program side by side (interleaved, so both see the same
machine load) and measures:
  - start-up: process start -> the shell page's load event, reported by the page to a loopback
    server; the baseline loads the same index.html from disk;
  - capture: for pages of 1, 5 and 20 MiB served on 127.0.0.1, the page's load event -> the
    shell receiving its `load` event, split by the launcher's own log lines and the micro-benchmarks;
  - memory: summed peak resident memory (VmHWM) of every process of the run, shell only and with
    8 pages, against the baseline with 1 and with 9 views.
Then it merges the micro-benchmark results, prints the table and writes the JSON results.
"""

import argparse
import http.server
import json
import os
import pathlib
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
PREFIX = "[QOVA Velto] "
MIB = 1024 * 1024
CAPTURE_SIZES_MIB = (1, 5, 20)
MEMORY_PAGES = 8

# The same markup as the micro-benchmarks' ASCII-heavy page, so that their rates apply here.
ASCII_BLOCK = (
    '<div class="row" data-id="4711"><a href="/items/4711?ref=list">Item 4711</a>\n'
    "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
    "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
    "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p></div>\n"
)

PAGE_REPORT = (
    "<script>window.addEventListener('load',()=>{{const t=performance.timeOrigin+performance.now();"
    "fetch('/bench/report',{{method:'POST',headers:{{'Content-Type':'text/plain'}},"
    "body:JSON.stringify({{type:'page-load',t,url:location.href}})}});{after}}});</script>"
)

# After its load, a capture page waits for the benchmark to name the next page and goes there.
NEXT_PAGE = (
    "const poll=()=>fetch('/bench/next?after='+encodeURIComponent(location.href))"
    ".then(r=>r.status===200?r.text().then(u=>{location.href=u;}):setTimeout(poll,50));"
    "setTimeout(poll,50);"
)


def capture_page(size):
    head = "<!doctype html><html><head><meta charset='utf-8'><title>capture</title>"
    head += PAGE_REPORT.format(after=NEXT_PAGE) + "</head><body>\n"
    tail = "</body></html>"
    body_size = size - len(head) - len(tail)
    body = ASCII_BLOCK * (body_size // len(ASCII_BLOCK))
    body += "x" * (body_size - len(body))
    return (head + body + tail).encode()


def memory_page(index):
    text = f"<p>Page {index}: " + ("lorem ipsum dolor sit amet " * 2000) + "</p>"
    return (
        f"<!doctype html><html><head><meta charset='utf-8'><title>page {index}</title>"
        + PAGE_REPORT.format(after="")
        + f"</head><body><h1>Page {index}</h1>{text}</body></html>"
    ).encode()


class Server:
    """The loopback server: pages, the API base the shells report to, and the page sequence."""

    def __init__(self):
        self.cond = threading.Condition()
        self.reports = []
        self.first_page = ""
        self.next_pages = {}
        self.capture_pages = {}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body, content_type="text/html; charset=utf-8"):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                parsed = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(parsed.query)
                if parsed.path == "/bench/first-page":
                    self._send(200, server.first_page.encode(), "text/plain")
                elif parsed.path == "/bench/next":
                    with server.cond:
                        url = server.next_pages.pop(query.get("after", [""])[0], None)
                    if url is None:
                        self._send(204, b"", "text/plain")
                    else:
                        self._send(200, url.encode(), "text/plain")
                elif parsed.path.startswith("/cap/"):
                    size = int(parsed.path[len("/cap/"):])
                    if size not in server.capture_pages:
                        server.capture_pages[size] = capture_page(size * MIB)
                    self._send(200, server.capture_pages[size])
                elif parsed.path.startswith("/mem/"):
                    self._send(200, memory_page(int(parsed.path[len("/mem/"):])))
                else:
                    self._send(404, b"not found", "text/plain")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                received = time.time()
                if urllib.parse.urlsplit(self.path).path == "/bench/report":
                    report = json.loads(body)
                    report["received"] = received
                    with server.cond:
                        server.reports.append(report)
                        server.cond.notify_all()
                self._send(204, b"", "text/plain")

        class QuietServer(http.server.ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                # A run ends by ending its processes, which drops their open connections.
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def clear(self):
        with self.cond:
            self.reports.clear()
            self.next_pages.clear()

    def wait(self, predicate, count=1, timeout=120, process=None):
        """The first `count` reports that satisfy `predicate`."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                found = [r for r in self.reports if predicate(r)]
                if len(found) >= count:
                    return found[:count]
                if process is not None and process.poll() is not None:
                    raise RuntimeError(f"process ended with status {process.returncode}")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise RuntimeError(f"timed out: {len(found)} of {count} reports")
                self.cond.wait(min(remaining, 0.5))


class Run:
    """One process (launcher or baseline) with a private HOME and XDG folders; ended with its
    whole process group, which holds the web engine's processes too."""

    def __init__(self, argv, display, tmp):
        home = pathlib.Path(tmp) / "home"
        xdg = {
            "XDG_CONFIG_HOME": home / ".config",
            "XDG_DATA_HOME": home / ".local/share",
            "XDG_CACHE_HOME": home / ".cache",
            "XDG_STATE_HOME": home / ".local/state",
            "XDG_RUNTIME_DIR": pathlib.Path(tmp) / "runtime",
        }
        for folder in xdg.values():
            folder.mkdir(parents=True, exist_ok=True)
        os.chmod(xdg["XDG_RUNTIME_DIR"], 0o700)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "LANG": "C.UTF-8",
            "DISPLAY": display,
            # Xvfb has software GL only; the end-to-end tests run the same way.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            **{k: str(v) for k, v in xdg.items()},
        }
        self.cond = threading.Condition()
        self.lines = []
        self.started = time.time()
        self.started_monotonic = time.monotonic()
        self.proc = subprocess.Popen(
            argv, cwd=tmp, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True,
        )
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.cond:
                self.lines.append((time.time(), raw.decode("utf-8", "replace").rstrip("\n")))
                self.cond.notify_all()

    def wait_lines(self, pattern, count, timeout=120):
        regex = re.compile(re.escape(PREFIX) + pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                found = [(t, line) for t, line in self.lines if regex.fullmatch(line)]
                if len(found) >= count:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.proc.poll() is not None:
                    raise RuntimeError(f"{count} lines matching {pattern!r} not seen")
                self.cond.wait(min(remaining, 0.5))

    def peak_rss_kib(self):
        """Sum of VmHWM over every live process of this run's session."""
        total = 0
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
                session = int(stat[stat.rindex(")") + 2:].split()[3])
                if session != self.proc.pid:
                    continue
                status = pathlib.Path(f"/proc/{entry}/status").read_text()
            except (OSError, ValueError):
                continue
            match = re.search(r"^VmHWM:\s+(\d+) kB", status, re.M)
            if match:
                total += int(match.group(1))
        return total

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        # Let the engine's processes go before the next run starts.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.peak_rss_kib() > 0:
            time.sleep(0.1)
        self.reader.join(timeout=5)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, f":{number}"


def prepare_app(folder, launcher, web):
    """<folder>/velto-launcher beside <folder>/web, where the launcher looks for its web root."""
    folder.mkdir(parents=True)
    shutil.copy2(launcher, folder / "velto-launcher")
    shutil.copytree(web, folder / "web")
    return folder / "velto-launcher"


def prepare_shell_web(shell_web, target):
    """A copy of the shipped shell that reports its load event (as an own script file: the
    shell's content policy runs no inline script)."""
    shutil.copytree(shell_web, target)
    shutil.copy2(HERE / "shell_ready.js", target / "shell_ready.js")
    index = target / "index.html"
    text = index.read_text()
    text = text.replace("</head>", '  <script src="shell_ready.js"></script>\n</head>', 1)
    index.write_text(text)
    return index


def median(values):
    return statistics.median(values) if values else None


def bench_startup_and_memory(args, server, display, tmp, launcher_exe, index_html):
    """Start-up and shell-only memory, then memory with 8 pages; each kind alternates between
    the launcher and the baseline run by run."""
    results = {"launcher": [], "baseline": [], "launcher_mem1": [], "baseline_mem1": [],
               "launcher_mem8": [], "baseline_mem9": []}
    pages = [f"{server.base}/mem/{i}" for i in range(1, MEMORY_PAGES + 1)]
    is_shell = lambda r: r.get("type") == "shell-load"
    is_page = lambda r: r.get("type") == "page-load"
    for run in range(args.runs):
        for who in ("launcher", "baseline"):
            server.clear()
            folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix=f"start-{who}-{run}-"))
            if who == "launcher":
                argv = [str(launcher_exe), "--api", server.base]
            else:
                argv = [str(args.baseline), str(index_html), f"?api={server.base}"]
            proc = Run(argv, display, folder)
            try:
                report = server.wait(is_shell, process=proc.proc)[0]
                results[who].append((report["received"] - proc.started) * 1000)
                time.sleep(args.settle)
                results[who + "_mem1"].append(proc.peak_rss_kib())
            finally:
                proc.stop()
        for who in ("launcher", "baseline"):
            server.clear()
            folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix=f"mem-{who}-{run}-"))
            if who == "launcher":
                argv = [str(launcher_exe), "--api", server.base]
                for page in pages:
                    argv += ["--open", page]
            else:
                argv = [str(args.baseline), str(index_html), f"?api={server.base}", *pages]
            proc = Run(argv, display, folder)
            try:
                server.wait(is_shell, process=proc.proc)
                server.wait(is_page, count=MEMORY_PAGES, process=proc.proc)
                if who == "launcher":
                    proc.wait_lines(r"captured pid \d+ .*", MEMORY_PAGES)
                time.sleep(args.settle)
                key = "launcher_mem8" if who == "launcher" else "baseline_mem9"
                results[key].append(proc.peak_rss_kib())
            finally:
                proc.stop()
        print(f"  start-up/memory run {run + 1}/{args.runs} done", file=sys.stderr)
    return results


def bench_capture(args, server, display, tmp, launcher_exe):
    """One launcher, one page window: each size loaded once to warm up, then `runs` times."""
    sequence = []
    for size in CAPTURE_SIZES_MIB:
        for run in range(args.runs + 1):
            sequence.append((size, run))
    urls = [f"{server.base}/cap/{size}?run={run}" for size, run in sequence]
    server.clear()
    server.first_page = urls[0]
    folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix="capture-"))
    proc = Run([str(launcher_exe), "--api", server.base], display, folder)
    samples = {size: [] for size in CAPTURE_SIZES_MIB}
    try:
        for index, ((size, run), url) in enumerate(zip(sequence, urls)):
            page = server.wait(lambda r: r.get("type") == "page-load" and r["url"] == url,
                               process=proc.proc, timeout=180)[0]
            shell = server.wait(lambda r: r.get("type") == "shell-event" and r["url"] == url,
                                process=proc.proc, timeout=180)[0]
            captured = proc.wait_lines(r"captured pid \d+ " + re.escape(url) + r" \(\d+ bytes\)", 1)
            dispatched = proc.wait_lines(r"shell event -> load", index + 1)
            t_captured = captured[0][0] * 1000
            t_dispatched = dispatched[index][0] * 1000
            if run > 0:
                samples[size].append({
                    "total_ms": shell["t"] - page["t"],
                    "to_captured_ms": t_captured - page["t"],
                    "captured_to_dispatched_ms": t_dispatched - t_captured,
                    "dispatched_to_shell_ms": shell["t"] - t_dispatched,
                    "html_bytes": shell["length"],
                })
            if index + 1 < len(urls):
                with server.cond:
                    server.next_pages[url] = urls[index + 1]
        print("  capture runs done", file=sys.stderr)
    finally:
        proc.stop()
    return samples


def load_micro(path):
    """Median per benchmark name: (seconds per iteration, bytes/s, items/s)."""
    data = json.loads(pathlib.Path(path).read_text())
    figures = {}
    for entry in data.get("benchmarks", []):
        if entry.get("aggregate_name") not in (None, "median"):
            continue
        name = entry.get("run_name", entry["name"])
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
        figures[name] = {
            # CPU time: the machines are shared, and waiting for a core is not our cost.
            "seconds": entry["cpu_time"] * scale,
            "bytes_per_second": entry.get("bytes_per_second"),
            "items_per_second": entry.get("items_per_second"),
        }
    return figures


def micro_rows(micro):
    rows = []

    def rate(name):
        return micro[name]["bytes_per_second"] / 1e9 if name in micro else None

    for mib in (1, 20):
        limit = rate(f"BM_Memcpy/{mib}")
        for label, prefix, kinds in (
            ("capture decode", "BM_CaptureDecode",
             ((0, "ascii"), (1, "escaped"), (2, "escaped, non-ASCII raw"))),
            ("load script build", "BM_LoadEventScript", ((0, "ascii"), (1, "escaped"))),
        ):
            for kind, name in kinds:
                value = rate(f"{prefix}/kind:{kind}/MiB:{mib}")
                ratio = value / limit if value and limit else None
                target = "≥ 1 GB/s, ≥ 0.20 × memcpy" if mib == 20 else ""
                ok = None
                if mib == 20 and value is not None:
                    # Two conditions; the table says which of them holds.
                    ok = (value >= 1.0, ratio >= 0.2)
                rows.append((f"{label}, {name}, {mib} MiB (GB/s)", value, limit, ratio,
                             target, ok, "memcpy"))
    fresh = rate("BM_CopyIntoNewMemory/20")
    if fresh is not None:
        limit = rate("BM_Memcpy/20")
        rows.append(("copy into new memory, 20 MiB (GB/s)", fresh, limit,
                     fresh / limit if limit else None, "", None, "memcpy"))
    for large, label in ((0, "scheme request, 1 KiB"), (1, "scheme request, 10 MiB")):
        ours = micro.get(f"BM_SchemeRequest/large:{large}")
        plain = micro.get(f"BM_PlainRead/large:{large}")
        if ours and plain:
            ratio = ours["seconds"] / plain["seconds"]
            if large:
                rows.append((f"{label} (ms)", ours["seconds"] * 1e3, plain["seconds"] * 1e3, ratio,
                             "≤ 1.2 × read()", ratio <= 1.2, "read()"))
            else:
                per_second = ours["items_per_second"]
                rows.append((f"{label} (requests/s)", per_second, plain["items_per_second"],
                             ratio, "≥ 20 000/s", per_second >= 20000, "read()"))
    message = micro.get("BM_ShellMessageOpenPage")
    if message:
        rows.append(("open_page message (messages/s)", message["items_per_second"], None, None,
                     "", None, ""))
    return rows


def launcher_share_ms(micro, html_bytes, captured_to_dispatched_ms):
    """Decode at the micro-benchmark's 20 MiB ASCII rate (the page's markup; it happens before
    the captured line, where no line marks its start), plus the script build and dispatch as
    measured between the captured and dispatched lines. The latter also holds WebKit's own work
    inside the evaluate call, so the share is if anything overstated."""
    decode = micro.get("BM_CaptureDecode/kind:0/MiB:20")
    if not decode:
        return None
    return html_bytes / decode["bytes_per_second"] * 1e3 + captured_to_dispatched_ms


def format_number(value):
    if value is None:
        return "-"
    if abs(value) >= 1000:
        return f"{value:,.0f}".replace(",", " ")
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.3g}"


def print_table(rows, load):
    headers = ("measure", "launcher", "limit", "ratio", "target", "met")
    table = [headers]
    for name, value, limit, ratio, target, ok, limit_name in rows:
        limit_text = format_number(limit) + (f" ({limit_name})" if limit is not None and limit_name else "")
        if ok is None:
            met = ""
        elif isinstance(ok, tuple):
            met = ", ".join("yes" if part else "NO" for part in ok)
        else:
            met = "yes" if ok else "NO"
        table.append((name, format_number(value), limit_text,
                      "-" if ratio is None else f"{ratio:.3f}", target, met))
    widths = [max(len(row[i]) for row in table) for i in range(len(headers))]
    print(f"\nQOVA Velto benchmarks (load average at the start: {load})")
    for index, row in enumerate(table):
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
        if index == 0:
            print("  ".join("-" * w for w in widths))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, type=pathlib.Path)
    parser.add_argument("--baseline", required=True, type=pathlib.Path)
    parser.add_argument("--shell-web", required=True, type=pathlib.Path)
    parser.add_argument("--micro", type=pathlib.Path, help="Google Benchmark JSON output")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds to wait after loading before reading memory")
    parser.add_argument("--skip", action="append", default=[], choices=["startup", "capture"])
    args = parser.parse_args()
    # The runs start in their own temporary folders, so relative paths must not reach them.
    for name in ("launcher", "baseline", "shell_web", "micro", "out"):
        if getattr(args, name) is not None:
            setattr(args, name, getattr(args, name).resolve())

    load = " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])
    micro = load_micro(args.micro) if args.micro and args.micro.exists() else {}
    server = Server()
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="velto-e2e-bench-")
    results = {"load_average": load, "runs": args.runs, "micro": micro}
    rows = []
    try:
        apps = pathlib.Path(tmp)
        index_html = prepare_shell_web(args.shell_web, apps / "shell-web")
        shell_exe = prepare_app(apps / "app-shell", args.launcher, apps / "shell-web")
        capture_exe = prepare_app(apps / "app-capture", args.launcher, HERE / "web")

        if "startup" not in args.skip:
            raw = bench_startup_and_memory(args, server, display, tmp, shell_exe, index_html)
            results["startup_ms"] = {"launcher": raw["launcher"], "baseline": raw["baseline"]}
            results["peak_rss_kib"] = {k: raw[k] for k in
                                       ("launcher_mem1", "baseline_mem1", "launcher_mem8", "baseline_mem9")}
            launcher, baseline = median(raw["launcher"]), median(raw["baseline"])
            ratio = launcher / baseline
            results["startup_ratio"] = ratio
            rows.append(("start-up to shell loaded (ms)", launcher, baseline, ratio,
                         "≤ 1.10 × baseline", ratio <= 1.10, "baseline"))
            for ours, theirs, label, check in (
                ("launcher_mem1", "baseline_mem1", "peak RSS, shell only vs 1 view (MiB)", False),
                ("launcher_mem8", "baseline_mem9", "peak RSS, 8 pages vs 9 views (MiB)", True),
            ):
                a, b = median(raw[ours]) / 1024, median(raw[theirs]) / 1024
                results[f"{ours}_ratio"] = a / b
                rows.append((label, a, b, a / b, "≤ 1.10 × baseline" if check else "",
                             (a / b <= 1.10) if check else None, "baseline"))

        if "capture" not in args.skip:
            samples = bench_capture(args, server, display, tmp, capture_exe)
            results["capture"] = {}
            for size, runs in samples.items():
                summary = {key: median([s[key] for s in runs]) for key in runs[0]}
                share = launcher_share_ms(micro, summary["html_bytes"],
                                          summary["captured_to_dispatched_ms"])
                summary["launcher_own_ms"] = share
                summary["launcher_share"] = share / summary["total_ms"] if share else None
                results["capture"][f"{size}MiB"] = {"median": summary, "runs": runs}
                rows.append((f"capture {size} MiB: load -> shell event (ms)", summary["total_ms"],
                             None, None, "", None, ""))
                rows.append((f"  engine: load -> captured line (ms)", summary["to_captured_ms"],
                             None, None, "", None, ""))
                rows.append((f"  launcher: captured -> dispatched line (ms)",
                             summary["captured_to_dispatched_ms"], None, None, "", None, ""))
                rows.append((f"  engine: dispatched -> shell event (ms)",
                             summary["dispatched_to_shell_ms"], None, None, "", None, ""))
                if share is not None:
                    check = size == 20
                    rows.append((f"  launcher's own share (decode + build + dispatch, ms)", share,
                                 summary["total_ms"], summary["launcher_share"],
                                 "≤ 0.05 of total" if check else "",
                                 summary["launcher_share"] <= 0.05 if check else None, "total"))
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(tmp, ignore_errors=True)

    rows = micro_rows(micro) + rows
    results["table"] = [
        {"measure": r[0], "value": r[1], "limit": r[2], "ratio": r[3], "target": r[4], "met": r[5]}
        for r in rows
    ]
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(json.dumps(results, indent=2) + "\n")
    print_table(rows, load)
    print(f"\nResults written to {args.out}")


if __name__ == "__main__":
    main()
