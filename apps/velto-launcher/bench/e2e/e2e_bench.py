#!/usr/bin/env python3
"""End-to-end benchmark of the launcher against a plain WebKitGTK program, under Xvfb.

Runs the real launcher and the baseline program side by side (interleaved, so both see the same
machine load) and measures:
  - start-up: process start -> the shell page's load event, reported by the page to a loopback
    server; the baseline loads the same index.html from disk;
  - capture: for ASCII-heavy and escape-heavy pages of 1, 5, 20 and 50 MiB served on 127.0.0.1,
    the page's load event -> the shell receiving its `load` event, for the launcher and for the
    baseline program doing exactly the same capture (its --capture mode), runs interleaved; each
    split into engine evaluation, hand-over and dispatch by their lines; before each capture
    the benchmark waits for the machine to be quiet again;
  - capture memory: the peak growth of the launcher's own process during one capture of a 64 MiB
    page against the baseline's, fresh processes, interleaved;
  - the shell UI's own handling of a 20 MiB `load` (its handler, and until the next frame);
  - memory: summed peak resident memory (VmHWM) of every process of the run, shell only and with
    8 pages, against the baseline with 1 and with 9 views;
  - starts (start_bench.py): a second start that hands over, the first start, and the running
    launcher's hand-over to a new page window.
Then it merges the micro-benchmark results, prints the table and writes the JSON results.
"""

import argparse
import mimetypes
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

import start_bench
import idle_bench
import procs
import soak_bench

HERE = pathlib.Path(__file__).resolve().parent
PREFIX = "[QOVA Velto] "
MIB = 1024 * 1024
CAPTURE_SIZES_MIB = (1, 5, 20, 50)
CAPTURE_KINDS = ("ascii", "escaped")
# Captures below this size are taken this many times per run.
SMALL_CAPTURE_MIB = 10
SMALL_CAPTURE_REPEATS = 3
# The baseline raises the shell event the obvious way (a script holding the page as a string
# literal); "values" is the same program handing the detail as a GVariant dictionary instead.
WHO = ("launcher", "baseline", "values")
MEMORY_PAGES = 8
# The window shell, which the launcher loads beside itself once it knows it is the launcher.
WINDOW_MODULE = "velto-launcher-gtk.so"

# The same markup as the micro-benchmarks' ASCII-heavy page, so that their rates apply here.
ASCII_BLOCK = (
    '<div class="row" data-id="4711"><a href="/items/4711?ref=list">Item 4711</a>\n'
    "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
    "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
    "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p></div>\n"
)

# Quotes, backslashes, tabs and line ends in text, and characters of several scripts: almost
# every character of the captured markup needs an escape or is not ASCII.
ESCAPED_BLOCK = (
    '<p title="\u00abcitation\u00bb">Gr\u00fc\u00dfe "q" \\ C:\\dir\\file\t\u6771\u4eac '
    '\u20ac5\n\U0001F600 caf\u00e9 \u041c\u043e\u0441\u043a\u0432\u0430\t"x"\n</p>\n'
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


def capture_page(size, kind="ascii"):
    # The body is never laid out: a visible 50 MiB page keeps its web process busy with layout
    # for minutes after its capture, which starves the other program's run and the page's own
    # wait for the next one. The markup, and so the capture, is the same either way.
    head = ("<!doctype html><html><head><meta charset='utf-8'><title>capture</title>"
            "<style>body{display:none}</style>")
    head += PAGE_REPORT.format(after=NEXT_PAGE) + "</head><body>\n"
    tail = "</body></html>"
    block = (ASCII_BLOCK if kind == "ascii" else ESCAPED_BLOCK).encode()
    head, tail = head.encode(), tail.encode()
    body_size = size - len(head) - len(tail)
    body = block * (body_size // len(block))
    body += b"x" * (body_size - len(body))
    return head + body + tail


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
        self.first_pages = {}
        self.next_pages = {}
        self.capture_pages = {}
        self.real_root = None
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
                    with server.cond:
                        first = server.first_pages.get(query.get("who", [""])[0], server.first_page)
                    self._send(200, first.encode(), "text/plain")
                elif parsed.path == "/bench/next":
                    with server.cond:
                        url = server.next_pages.pop(query.get("after", [""])[0], None)
                    if url is None:
                        self._send(204, b"", "text/plain")
                    else:
                        self._send(200, url.encode(), "text/plain")
                elif parsed.path.startswith("/cap/"):
                    size = int(parsed.path[len("/cap/"):])
                    kind = query.get("kind", ["ascii"])[0]
                    with server.cond:
                        if (size, kind) not in server.capture_pages:
                            server.capture_pages[(size, kind)] = capture_page(size * MIB, kind)
                        page = server.capture_pages[(size, kind)]
                    self._send(200, page)
                elif parsed.path.startswith("/real/") and server.real_root is not None:
                    self._send_real(parsed.path[len("/real/"):])
                elif parsed.path.startswith("/mem/"):
                    self._send(200, memory_page(int(parsed.path[len("/mem/"):])))
                else:
                    self._send(404, b"not found", "text/plain")

            def _send_real(self, relative):
                root = server.real_root
                path = (root / urllib.parse.unquote(relative)).resolve()
                if not path.is_relative_to(root.resolve()) or not path.is_file():
                    self._send(404, b"not found", "text/plain")
                    return
                body = path.read_bytes()
                content_type = mimetypes.guess_type(path.name)[0] or "application/octet-stream"
                if path.suffix == ".html":
                    # The page reports its load and then waits for the next one, as the
                    # benchmark's own pages do; the rest of the document is as shipped.
                    body = body.replace(b"</head>",
                                        PAGE_REPORT.format(after=NEXT_PAGE).encode() + b"</head>", 1)
                    content_type = "text/html; charset=utf-8"
                self._send(200, body, content_type)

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
            self.first_pages.clear()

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
        self.env = env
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
        """The first `count` of the program's own lines whose text after the prefix matches."""
        return self.wait_raw(re.escape(PREFIX) + pattern, count, timeout)

    def wait_raw(self, pattern, count, timeout=120):
        """The first `count` lines (with their read times) that match `pattern` whole."""
        regex = re.compile(pattern)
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

    def own_memory_kib(self, field, pid=None):
        """VmRSS or VmHWM of the program's own process (not the engine's helpers), or of `pid`."""
        status = pathlib.Path(f"/proc/{pid or self.proc.pid}/status").read_text()
        return int(re.search(rf"^{field}:\s+(\d+) kB", status, re.M).group(1))

    def reset_peak(self, pid=None):
        """Sets the own process's (or `pid`'s) peak resident memory to what it holds now."""
        pathlib.Path(f"/proc/{pid or self.proc.pid}/clear_refs").write_text("5")

    def shell_web_process(self):
        """The shell view's web process: the run's first web process, since the shell's view
        is made before any page's."""
        found = [(int(fields[19]), pid) for pid, name, fields in procs.process_stats()
                 if int(fields[3]) == self.proc.pid and name.startswith("WebKitWebProces")]
        if not found:
            raise RuntimeError("no web process found")
        return min(found)[1]

    def peak_rss_kib(self):
        """Sum of VmHWM over every live process of this run's session."""
        total = 0
        for pid, _, fields in procs.process_stats():
            if int(fields[3]) != self.proc.pid:
                continue
            try:
                status = pathlib.Path(f"/proc/{pid}/status").read_text()
            except OSError:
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
    """<folder>/velto-launcher beside <folder>/web, where the launcher looks for its web root,
    and beside its window module when the build has one."""
    folder.mkdir(parents=True)
    shutil.copy2(launcher, folder / "velto-launcher")
    if (launcher.parent / WINDOW_MODULE).exists():
        shutil.copy2(launcher.parent / WINDOW_MODULE, folder / WINDOW_MODULE)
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


def processor_jiffies():
    """{"all", "idle", "steal"} jiffies of every processor together, from /proc/stat's first
    line: "all" counts the first seven fields (user to softirq), "steal" the eighth, the time a
    hypervisor gave this machine's processors to another guest, which no program here used."""
    fields = [int(v) for v in pathlib.Path("/proc/stat").read_text().split("\n", 1)[0].split()[1:9]]
    fields += [0] * (8 - len(fields))
    return {"all": sum(fields[:7]), "idle": fields[3] + fields[4], "steal": fields[7]}


def processor_times():
    """(all, idle) jiffies of every processor together, steal time left out (see
    processor_jiffies)."""
    jiffies = processor_jiffies()
    return jiffies["all"], jiffies["idle"]


# What the quiet waits saw: their count, how many ran out, and the steal beside the time they
# watched, for the table.
QUIET = {"waits": 0, "timed_out": 0, "steal": 0, "watched": 0}


def wait_quiet(busy_share=0.15, window=0.3, limit=10.0):
    """Waits until the processors were at most `busy_share` busy over the last `window` seconds,
    at most `limit` seconds: a large capture leaves its programs collecting and tearing down
    for a while, which would otherwise fall on whichever program captures next. Steal time is
    neither busy nor idle here: on a shared virtual machine the hypervisor's other guests would
    otherwise keep the machine from ever looking quiet."""
    start = time.monotonic()
    previous = processor_jiffies()
    QUIET["waits"] += 1
    while True:
        time.sleep(window)
        now = processor_jiffies()
        total, idle = now["all"] - previous["all"], now["idle"] - previous["idle"]
        QUIET["steal"] += now["steal"] - previous["steal"]
        QUIET["watched"] += total + now["steal"] - previous["steal"]
        previous = now
        if total > 0 and (total - idle) / total <= busy_share:
            return
        if time.monotonic() - start >= limit:
            QUIET["timed_out"] += 1
            print(f"  machine still busy after {limit:g} s; measuring anyway", file=sys.stderr)
            return


def steal_share(before, after):
    """Share of the processor time between two processor_jiffies() readings that was stolen."""
    steal = after["steal"] - before["steal"]
    total = after["all"] - before["all"] + steal
    return steal / total if total > 0 else 0.0


def capture_url(server, who, size, kind, run):
    return f"{server.base}/cap/{size}?kind={kind}&who={who}&run={run}"


def start_capture_runs(args, server, display, tmp, launcher_exe, first_pages, prefix, whos=WHO):
    """The launcher and the baselines (--capture, --capture-values), each opening its first
    page."""
    index_html = HERE / "web" / "index.html"
    procs = {}
    with server.cond:
        server.first_pages.update(first_pages)
    for who in whos:
        folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix=f"{prefix}-{who}-"))
        if who == "launcher":
            argv = [str(launcher_exe), "--api", server.base]
        else:
            mode = "--capture" if who == "baseline" else "--capture-values"
            argv = [str(args.baseline), mode, str(index_html), f"?api={server.base}&who={who}"]
        procs[who] = Run(argv, display, folder)
    return procs


def turn_order(whos, run):
    """Who goes first moves round run by run."""
    return whos[run % len(whos):] + whos[:run % len(whos)]


def baseline_step(proc, step, count):
    """The time (epoch ms) the baseline wrote on its `count`th line of a step, and the time the
    benchmark read that line."""
    read, line = proc.wait_raw(r"\[baseline\] " + step + r" [0-9.]+", count)[count - 1]
    return float(line.rsplit(" ", 1)[1]), read * 1000


def capture_once(server, procs, who, url, previous, count):
    """Loads `url` in `who`'s page window (after `previous`, or as its first page) and returns
    the times of the capture: the `count`th capture of that process."""
    proc = procs[who]
    if previous is not None:
        with server.cond:
            server.next_pages[previous] = url
    page = server.wait(lambda r: r.get("type") == "page-load" and r["url"] == url,
                       process=proc.proc, timeout=900)[0]
    shell = server.wait(lambda r: r.get("type") == "shell-event" and r["url"] == url,
                        process=proc.proc, timeout=900)[0]
    sample = {"page_load": page["t"], "shell_event": shell["t"], "html_length": shell["length"]}
    if who == "launcher":
        # The URL may stand in quotation marks.
        sample["handed"] = proc.wait_lines(
            r"captured pid \d+ .?" + re.escape(url) + r".? \(\d+ bytes\)", 1)[0][0] * 1000
        sample["dispatched"] = proc.wait_lines(r"shell event -> load", count)[count - 1][0] * 1000
    else:
        for step in ("load-finished", "evaluated", "handed", "dispatched"):
            sample[step], read = baseline_step(proc, step, count)
            # The launcher's lines carry no time: the split takes both programs' steps when the
            # benchmark reads their lines, so that both carry the same reading delay.
            if step in ("handed", "dispatched"):
                sample[step] = read
    total = sample["shell_event"] - sample["page_load"]
    return {
        "total_ms": total,
        "engine_ms": sample["handed"] - sample["page_load"],
        "handover_ms": sample["dispatched"] - sample["handed"],
        "dispatch_ms": sample["shell_event"] - sample["dispatched"],
        # Everything from the engine handing over the result to the script reaching the shell.
        "own_ms": sample["shell_event"] - sample["handed"],
        "load_finished_lag_ms": (sample["load-finished"] - sample["page_load"]
                                 if "load-finished" in sample else None),
        "evaluation_ms": (sample["evaluated"] - sample["load-finished"]
                          if "evaluated" in sample else None),
        "html_length": sample["html_length"],
    }


def bench_capture(args, server, display, tmp, launcher_exe):
    """One launcher and both baselines, each with one page window: every size and kind loaded
    once to warm up, then `capture_runs` times, the programs taking turns (which one goes first
    moves round)."""
    firsts = {who: capture_url(server, who, 1, "ascii", "warm") for who in WHO}
    server.clear()
    procs = start_capture_runs(args, server, display, tmp, launcher_exe, firsts, "capture")
    samples = {(who, size, kind): [] for who in WHO for size in CAPTURE_SIZES_MIB
               for kind in CAPTURE_KINDS}
    last = dict(firsts)
    counts = {who: 0 for who in WHO}
    try:
        def one(who, size, kind, run):
            url = capture_url(server, who, size, kind, run)
            counts[who] += 1
            wait_quiet()
            result = capture_once(server, procs, who, url, last[who], counts[who])
            last[who] = url
            return result

        for who in WHO:
            # The first page, which the shell page asked for itself.
            capture_once(server, procs, who, firsts[who], None, 1)
            counts[who] = 1
        # The first capture of each size is slower for every program (its processes grow their
        # memory for it): one round that is not counted.
        for size in CAPTURE_SIZES_MIB:
            for kind in CAPTURE_KINDS:
                for who in WHO:
                    one(who, size, kind, "warm-round")
        try:
            for run in range(args.capture_runs):
                for size in CAPTURE_SIZES_MIB:
                    # A small capture's total is a few tens of milliseconds, of which a few
                    # milliseconds of scheduling move its median from run to run: it is taken
                    # more often, which costs little.
                    repeats = SMALL_CAPTURE_REPEATS if size < SMALL_CAPTURE_MIB else 1
                    for repeat in range(repeats):
                        for kind in CAPTURE_KINDS:
                            for who in turn_order(WHO, run * repeats + repeat):
                                samples[(who, size, kind)].append(
                                    one(who, size, kind, f"{run}-{repeat}"))
                print(f"  capture run {run + 1}/{args.capture_runs} done", file=sys.stderr)
        except RuntimeError as error:
            # A capture that never arrives (a starved machine) ends the capture runs; the runs
            # finished so far still make the table.
            print(f"  capture runs stopped: {error}", file=sys.stderr)
    finally:
        for proc in procs.values():
            proc.stop()
    return samples


def bench_capture_memory(args, server, display, tmp, launcher_exe, size_mib, kind="ascii",
                         whos=("launcher", "baseline"), shell_process=False):
    """Peak growth of each program's own process (or, with `shell_process`, of its shell view's
    web process) during one capture of a `size_mib` page: fresh processes per run, each first
    capturing a small page; then the peak is reset and the big page captured."""
    growth = {who: [] for who in whos}
    for run in range(args.memory_runs):
        tag = f"mem-{kind}-{'shell' if shell_process else 'own'}-{run}"
        firsts = {who: capture_url(server, who, 1, "ascii", tag) for who in whos}
        server.clear()
        procs = start_capture_runs(args, server, display, tmp, launcher_exe, firsts, tag, whos)
        try:
            for who in whos:
                capture_once(server, procs, who, firsts[who], None, 1)
            time.sleep(args.settle)
            for who in turn_order(whos, run):
                proc = procs[who]
                wait_quiet()
                pid = proc.shell_web_process() if shell_process else None
                proc.reset_peak(pid)
                before = proc.own_memory_kib("VmRSS", pid)
                url = capture_url(server, who, size_mib, kind, tag)
                capture_once(server, procs, who, url, firsts[who], 2)
                time.sleep(args.settle)
                growth[who].append(proc.own_memory_kib("VmHWM", pid) - before)
        finally:
            for proc in procs.values():
                proc.stop()
        print(f"  capture memory run {run + 1}/{args.memory_runs} ({tag}) done", file=sys.stderr)
    return growth


def real_corpus(root, count):
    """`count` library reference pages spread evenly over the range of their sizes."""
    pages = sorted((root / "library").glob("*.html"), key=lambda p: (p.stat().st_size, p.name))
    if count >= len(pages):
        return pages
    step = (len(pages) - 1) / max(count - 1, 1)
    return [pages[round(i * step)] for i in range(count)]


def bench_real_pages(args, server, display, tmp, launcher_exe, corpus):
    """Every page of the corpus captured once by each program, the programs taking turns."""
    firsts = {who: capture_url(server, who, 1, "ascii", "real-warm") for who in WHO}
    server.clear()
    procs = start_capture_runs(args, server, display, tmp, launcher_exe, firsts, "real")
    samples = {who: [] for who in WHO}
    last = dict(firsts)
    counts = {who: 0 for who in WHO}
    try:
        for who in WHO:
            capture_once(server, procs, who, firsts[who], None, 1)
            counts[who] = 1
        try:
            for index, page in enumerate(corpus):
                relative = page.relative_to(server.real_root).as_posix()
                for who in turn_order(WHO, index):
                    url = f"{server.base}/real/{relative}?who={who}"
                    counts[who] += 1
                    wait_quiet()
                    result = capture_once(server, procs, who, url, last[who], counts[who])
                    result["page"] = relative
                    samples[who].append(result)
                    last[who] = url
        except RuntimeError as error:
            print(f"  real-page runs stopped: {error}", file=sys.stderr)
    finally:
        for proc in procs.values():
            proc.stop()
    return samples


def percentile(values, fraction):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, min(len(ordered) - 1, round(fraction * len(ordered) + 0.5) - 1))]


def real_rows(samples):
    rows = []
    count = min(len(runs) for runs in samples.values())
    if count == 0:
        return rows
    totals = {who: [r["total_ms"] for r in runs[:count]] for who, runs in samples.items()}
    sizes = sorted(r["html_length"] for r in samples["launcher"][:count])
    label = f"real pages ({count}, {sizes[0] / 1024:.0f} KiB - {sizes[-1] / 1024:.0f} KiB)"
    # Each page is one pair of runs: the same page, one program after the other.
    for name, reduce in (("median", median), ("p95", lambda v: percentile(v, 0.95))):
        rows.append(ratio_row(f"{label}: {name} page load -> shell event (ms)",
                              totals["launcher"], totals["baseline"], 1.05, reduce=reduce,
                              target_text="≤ 1.05 × baseline"))
        rows.append(ratio_row("  against the baseline raising it as values (ms)",
                              totals["launcher"], totals["values"], 1.10, limit_name="values",
                              reduce=reduce, target_text="≤ 1.10 × values"))
    return rows


def bench_shell_ui(args, server, display, tmp, launcher_exe):
    """The shipped shell's own handling of a 20 MiB `load`: its handler, and until the next
    frame, as the shell itself measures them; one launcher, `capture_runs` loads."""
    size = 20
    urls = [capture_url(server, "launcher", size, "ascii", f"ui{run}")
            for run in range(args.capture_runs)]
    server.clear()
    folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix="shell-ui-"))
    proc = Run([str(launcher_exe), "--api", server.base, "--open", urls[0]], display, folder)
    samples = []
    try:
        for index, url in enumerate(urls):
            if index > 0:
                with server.cond:
                    server.next_pages[urls[index - 1]] = url
            report = server.wait(lambda r: r.get("type") == "shell-ui" and r["url"] == url,
                                 process=proc.proc, timeout=300)[0]
            samples.append({"handler_ms": report["handler_ms"], "frame_ms": report["frame_ms"]})
    finally:
        proc.stop()
    return samples


def load_micro(path):
    """Median per benchmark name: (seconds per iteration, bytes/s, items/s), and under "runs"
    the same figures of each repetition, in order, when the output holds them."""
    data = json.loads(pathlib.Path(path).read_text())
    figures, runs = {}, {}
    for entry in data.get("benchmarks", []):
        if entry.get("aggregate_name") not in (None, "median"):
            continue
        name = entry.get("run_name", entry["name"])
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
        figure = {
            # CPU time: the machines are shared, and waiting for a core is not our cost.
            "seconds": entry["cpu_time"] * scale,
            "bytes_per_second": entry.get("bytes_per_second"),
            "items_per_second": entry.get("items_per_second"),
        }
        if entry.get("run_type") == "iteration":
            runs.setdefault(name, []).append(figure)
        figures[name] = dict(figure)
    for name, figure in figures.items():
        figure["runs"] = runs.get(name, [])
    return figures


def micro_runs(micro, name, key, scale=1.0):
    """One figure of each repetition of a micro-benchmark (None for a missing one)."""
    return [None if run[key] is None else run[key] * scale
            for run in micro.get(name, {}).get("runs", [])]


def micro_rows(micro):
    rows = []

    def rate(name):
        return micro[name]["bytes_per_second"] / 1e9 if name in micro else None

    # The decoder works in place, so copying into memory already there (memcpy) is shown beside
    # it for scale only; its targets are absolute rates.
    decode_targets = {0: 3.2, 1: 1.0}
    # The micro-benchmarks' input kinds, by their number.
    decode_kinds = ((0, "ascii"), (1, "escaped"), (2, "escaped, non-ASCII raw"))
    for mib in (1, 20):
        limit = rate(f"BM_Memcpy/{mib}")
        for label, prefix, kinds in (
            ("capture decode", "BM_CaptureDecode", decode_kinds),
            ("load script build", "BM_LoadEventScript", decode_kinds[:2]),
        ):
            for kind, name in kinds:
                bench = f"{prefix}/kind:{kind}/MiB:{mib}"
                value = rate(bench)
                ratio = value / limit if value and limit else None
                values = micro_runs(micro, bench, "bytes_per_second", 1e-9)
                spread = spread_of(paired_ratios(
                    values, micro_runs(micro, f"BM_Memcpy/{mib}", "bytes_per_second", 1e-9)))
                target, ok = "", None
                if mib == 20 and prefix == "BM_CaptureDecode" and kind in decode_targets:
                    # An absolute target: judged by the rates of the runs themselves.
                    target = f"≥ {decode_targets[kind]:g} GB/s"
                    ok = verdict(value, spread_of(values), decode_targets[kind], at_most=False)
                rows.append((f"{label}, {name}, {mib} MiB (GB/s)", value, limit, ratio,
                             target, ok, "memcpy", spread))
    # Absolute rates follow the machine; the decoder it replaced, run in the same invocation,
    # shows the gain that does not. The absolute targets were set where the previous decoder
    # read escaped text at 0.83 GB/s and ASCII at 3.2, so their ratios are the same targets on
    # any machine.
    gain_targets = {0: 1.0, 1: 1.0 / 0.83, 2: 1.0}
    for kind, name in decode_kinds:
        value = rate(f"BM_CaptureDecode/kind:{kind}/MiB:20")
        previous = rate(f"BM_CaptureDecodePrevious/kind:{kind}/MiB:20")
        if value and previous:
            gain = value / previous
            spread = spread_of(paired_ratios(
                micro_runs(micro, f"BM_CaptureDecode/kind:{kind}/MiB:20", "bytes_per_second"),
                micro_runs(micro, f"BM_CaptureDecodePrevious/kind:{kind}/MiB:20",
                           "bytes_per_second")))
            rows.append((f"capture decode, {name}, 20 MiB, against the previous decoder (GB/s)",
                         value, previous, gain, f"≥ {gain_targets[kind]:.2f} × previous",
                         verdict(gain, spread, gain_targets[kind], at_most=False), "previous",
                         spread))
    for kind, name in decode_kinds[:2]:
        adopted_name = f"BM_EventArguments/copy:0/kind:{kind}/MiB:20/iterations:20"
        copied_name = f"BM_EventArguments/copy:1/kind:{kind}/MiB:20/iterations:20"
        adopted, copied = micro.get(adopted_name), micro.get(copied_name)
        if adopted and copied:
            rows.append((f"load event as values, {name}, 20 MiB: page adopted, not copied (ms)",
                         adopted["seconds"] * 1e3, copied["seconds"] * 1e3,
                         adopted["seconds"] / copied["seconds"], "", None, "copied",
                         spread_of(paired_ratios(micro_runs(micro, adopted_name, "seconds"),
                                                 micro_runs(micro, copied_name, "seconds")))))
    plain, huge = micro.get("BM_PageCopy/huge:0/MiB:50"), micro.get("BM_PageCopy/huge:1/MiB:50")
    if plain and huge:
        rows.append(("page copy into new memory, 50 MiB, asking for huge pages (ms)",
                     huge["seconds"] * 1e3, plain["seconds"] * 1e3,
                     huge["seconds"] / plain["seconds"], "", None, "plain copy",
                     spread_of(paired_ratios(
                         micro_runs(micro, "BM_PageCopy/huge:1/MiB:50", "seconds"),
                         micro_runs(micro, "BM_PageCopy/huge:0/MiB:50", "seconds")))))
    fresh = rate("BM_CopyIntoNewMemory/20")
    if fresh is not None:
        limit = rate("BM_Memcpy/20")
        rows.append(("copy into new memory, 20 MiB (GB/s)", fresh, limit,
                     fresh / limit if limit else None, "", None, "memcpy",
                     spread_of(paired_ratios(
                         micro_runs(micro, "BM_CopyIntoNewMemory/20", "bytes_per_second"),
                         micro_runs(micro, "BM_Memcpy/20", "bytes_per_second")))))
    for large, label in ((0, "scheme request, 1 KiB"), (1, "scheme request, 10 MiB")):
        ours_name, plain_name = f"BM_SchemeRequest/large:{large}", f"BM_PlainRead/large:{large}"
        ours, plain = micro.get(ours_name), micro.get(plain_name)
        if ours and plain:
            ratio = ours["seconds"] / plain["seconds"]
            spread = spread_of(paired_ratios(micro_runs(micro, ours_name, "seconds"),
                                             micro_runs(micro, plain_name, "seconds")))
            if large:
                rows.append((f"{label} (ms)", ours["seconds"] * 1e3, plain["seconds"] * 1e3, ratio,
                             "≤ 1.2 × read()", verdict(ratio, spread, 1.2), "read()", spread))
            else:
                # An absolute target: judged by the rates of the runs themselves.
                per_second = ours["items_per_second"]
                rates = micro_runs(micro, ours_name, "items_per_second")
                rows.append((f"{label} (requests/s)", per_second, plain["items_per_second"],
                             ratio, "≥ 20 000/s",
                             verdict(per_second, spread_of(rates), 20000, at_most=False),
                             "read()", spread))
    message = micro.get("BM_ShellMessageOpenPage")
    if message:
        rows.append(("open_page message (messages/s)", message["items_per_second"], None, None,
                     "", None, ""))
    return rows


def capture_target(size, kind):
    """Escape-heavy captures are to be well ahead of the obvious program; the rest level."""
    if kind == "escaped" and size >= 50:
        return 0.90
    if kind == "escaped" and size >= 5:
        return 0.85
    if kind == "escaped":
        return 1.10
    return 1.05


def run_medians(values, runs):
    """`values` taken `runs` times in equal consecutive groups (a small capture repeats within a
    run): the median of each group; the values themselves when they do not divide evenly."""
    if runs <= 0 or len(values) % runs or len(values) == runs:
        return values
    size = len(values) // runs
    return [median(values[i * size:(i + 1) * size]) for i in range(runs)]


def capture_rows(samples, micro):
    """Per size and kind: both totals and their ratio, the split of each, the launcher's own part
    as a share; then how each grows with size."""
    rows, summary = [], {}
    med = lambda runs, key: median([r[key] for r in runs if r.get(key) is not None])
    # The launcher reads the string's bytes into its own text and checks it is UTF-8 before its
    # "captured" line; the baseline's "handed" line comes before that work, which the
    # micro-benchmarks measure.
    check = micro.get("BM_Utf8Check/kind:0/MiB:20")
    copy = micro.get("BM_StringCopy/20")
    for kind in CAPTURE_KINDS:
        for size in CAPTURE_SIZES_MIB:
            ours, theirs = samples[("launcher", size, kind)], samples[("baseline", size, kind)]
            if not ours or not theirs:
                continue
            entry = {who: {key: med(runs, key) for key in runs[0]}
                     for who in WHO if (runs := samples[(who, size, kind)])}
            runs_of = lambda who, key: [r.get(key) for r in samples[(who, size, kind)]]
            a, b = entry["launcher"]["total_ms"], entry["baseline"]["total_ms"]
            ratio = a / b
            entry["ratio"] = ratio
            target = capture_target(size, kind)
            row = ratio_row(f"capture {size} MiB {kind}: page load -> shell event (ms)",
                            runs_of("launcher", "total_ms"), runs_of("baseline", "total_ms"),
                            target, target_text=f"≤ {target:.2f} × baseline")
            entry["ratio_spread"] = row[7]
            rows.append(row)
            if "values" in entry:
                c = entry["values"]["total_ms"]
                entry["values_ratio"] = a / c
                rows.append(ratio_row("  against the baseline raising it as values (ms)",
                                      runs_of("launcher", "total_ms"),
                                      runs_of("values", "total_ms"), 1.10, limit_name="values",
                                      target_text="≤ 1.10 × values"))
            for key, label in (("engine_ms", "engine evaluation: load -> result handed"),
                               ("handover_ms", "hand-over: handed -> script dispatched"),
                               ("dispatch_ms", "dispatch: dispatched -> shell event")):
                rows.append(ratio_row(f"  {label} (ms)", runs_of("launcher", key),
                                      runs_of("baseline", key)))
            if size == CAPTURE_SIZES_MIB[-1] or size == 20:
                lag = entry["baseline"]["load_finished_lag_ms"]
                evaluation = entry["baseline"]["evaluation_ms"]
                rows.append(("  baseline: page load -> engine's load-finished (ms)", lag, None,
                             None, "", None, ""))
                rows.append(("  baseline: capture script evaluation (ms)", evaluation, None, None,
                             "", None, ""))
            own = entry["launcher"]["own_ms"]
            read_out = 0.0
            if check and copy:
                nbytes = size * MIB
                read_out = nbytes / check["bytes_per_second"] * 1e3 + nbytes / copy["bytes_per_second"] * 1e3
                own += read_out
            entry["launcher_own_ms"] = own
            entry["launcher_share"] = own / a
            own_runs = [None if v is None else v + read_out for v in runs_of("launcher", "own_ms")]
            name, _, _, _, _, _, _, spread = ratio_row("", own_runs, runs_of("launcher", "total_ms"))
            rows.append(("  launcher's own part: hand-over to shell event (ms, share of total)", own,
                         a, own / a, "", None, "total", spread))
            if check and copy:
                # The launcher's "captured" line comes after it has copied the string out and
                # checked it; the baseline's "handed" line before any such work. Without that
                # work, at the micro-benchmarks' rates, the two engine parts compare like for like.
                rows.append(ratio_row(
                    "  engine evaluation less the launcher's read-out (ms)",
                    [None if v is None else v - read_out for v in runs_of("launcher", "engine_ms")],
                    runs_of("baseline", "engine_ms")))
            summary[f"{size}MiB-{kind}"] = entry
        first, last = CAPTURE_SIZES_MIB[0], CAPTURE_SIZES_MIB[-1]
        key_first, key_last = f"{first}MiB-{kind}", f"{last}MiB-{kind}"
        if first != last and key_first in summary and key_last in summary:
            slopes = [(summary[key_last][who]["total_ms"] - summary[key_first][who]["total_ms"])
                      / (last - first) for who in ("launcher", "baseline")]
            summary[f"growth-{kind}-ms-per-MiB"] = dict(zip(("launcher", "baseline"), slopes))
            # Run by run: each run's slope (its small captures' median where they repeat).
            per_run = {who: [(b - a) / (last - first) for a, b in zip(
                run_medians([r["total_ms"] for r in samples[(who, first, kind)]],
                            len(samples[(who, last, kind)])),
                [r["total_ms"] for r in samples[(who, last, kind)]])]
                for who in ("launcher", "baseline")}
            ratio = slopes[0] / slopes[1] if slopes[1] else None
            spread = spread_of(paired_ratios(per_run["launcher"], per_run["baseline"]))
            rows.append((f"capture {kind}: growth {first} -> {last} MiB (ms per MiB)", slopes[0],
                         slopes[1], ratio, "≤ 1.10 × baseline", verdict(ratio, spread, 1.10),
                         "baseline", spread))
    return rows, summary


def paired_ratios(ours, theirs):
    """The ratio of each pair of runs: run i of `ours` against run i of `theirs` (the runs were
    taken interleaved, so a pair saw the same machine); pairs missing either side are left out."""
    return [a / b for a, b in zip(ours, theirs) if a is not None and b]


def spread_of(ratios):
    """(lowest, highest) of `ratios`, or None when there are none."""
    ratios = [r for r in ratios if r is not None]
    return (min(ratios), max(ratios)) if ratios else None


def verdict(ratio, spread, target, at_most=True):
    """Whether `ratio` meets `target` (at most it, or with `at_most` false at least it): True or
    False when every run falls on the same side as the ratio, "unsure" when the spread of the
    runs crosses the target; None without a target."""
    if target is None or ratio is None:
        return None
    meets = (lambda r: r <= target) if at_most else (lambda r: r >= target)
    ok = meets(ratio)
    if spread is not None and {meets(spread[0]), meets(spread[1])} != {ok}:
        return "unsure"
    return ok


def ratio_row(name, ours, theirs, target=None, limit_name="baseline", at_most=True,
              reduce=None, target_text=None):
    """A table row from paired runs: the reduced value of each side (median unless `reduce` is
    given), their ratio, the spread of the paired runs' ratios and the verdict against `target`
    (a ratio; verdict() says how). The one helper a row module needs for spread and verdict."""
    reduce = reduce or median
    a, b = reduce([v for v in ours if v is not None]), reduce([v for v in theirs if v is not None])
    ratio = a / b if a is not None and b else None
    spread = spread_of(paired_ratios(ours, theirs))
    if target_text is None and target is not None:
        target_text = f"{'≤' if at_most else '≥'} {target:.2f} × {limit_name}"
    return (name, a, b, ratio, target_text or "", verdict(ratio, spread, target, at_most),
            limit_name, spread)


def format_number(value):
    if value is None:
        return "-"
    if abs(value) >= 1000:
        return f"{value:,.0f}".replace(",", " ")
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.3g}"


def format_spread(spread):
    return "-" if spread is None else f"{spread[0]:.3f}-{spread[1]:.3f}"


def format_verdict(ok):
    if ok is None:
        return ""
    if ok == "unsure":
        return "unsure"
    if isinstance(ok, tuple):
        return ", ".join(format_verdict(part) for part in ok)
    return "yes" if ok else "NO"


def print_table(rows, load, steal=None):
    """Rows are (measure, value, limit, ratio, target, met, limit name) with, optionally, the
    spread of the paired runs' ratios (lowest, highest) as an eighth member; `met` is True,
    False, "unsure" (the spread crosses the target), a tuple of those, or None."""
    headers = ("measure", "launcher", "limit", "ratio", "spread", "target", "met")
    table = [headers]
    for row in rows:
        name, value, limit, ratio, target, ok, limit_name = row[:7]
        spread = row[7] if len(row) > 7 else None
        limit_text = format_number(limit) + (f" ({limit_name})" if limit is not None and limit_name else "")
        table.append((name, format_number(value), limit_text,
                      "-" if ratio is None else f"{ratio:.3f}", format_spread(spread), target,
                      format_verdict(ok)))
    widths = [max(len(row[i]) for row in table) for i in range(len(headers))]
    print(f"\nQOVA Velto benchmarks (load average at the start: {load})")
    if steal is not None:
        print(steal)
    for index, row in enumerate(table):
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
        if index == 0:
            print("  ".join("-" * w for w in widths))


def steal_summary(share):
    """The line that says how much steal time the run saw, and what the quiet waits did."""
    watched = QUIET["watched"]
    waits = (f"; the {QUIET['waits']} quiet waits left out {QUIET['steal'] / watched:.1%} steal"
             f" ({QUIET['timed_out']} ran out)") if QUIET["waits"] and watched else ""
    return f"Steal time (the hypervisor's other guests): {share:.1%} of processor time{waits}"


def main():
    global CAPTURE_SIZES_MIB
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, type=pathlib.Path)
    parser.add_argument("--baseline", required=True, type=pathlib.Path)
    parser.add_argument("--shell-web", required=True, type=pathlib.Path)
    parser.add_argument("--micro", type=pathlib.Path, help="Google Benchmark JSON output")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds to wait after loading before reading memory")
    parser.add_argument("--capture-runs", type=int, default=5,
                        help="interleaved runs of each capture size and kind, and of the shell UI")
    parser.add_argument("--capture-sizes", default="1,5,20,50",
                        help="page sizes of the capture runs, MiB, comma-separated")
    parser.add_argument("--memory-runs", type=int, default=3)
    parser.add_argument("--memory-mib", type=int, default=64,
                        help="page size of the capture memory run")
    parser.add_argument("--real-root", type=pathlib.Path,
                        help="a Debian documentation package's html folder (real-page corpus)")
    parser.add_argument("--real-pages", type=int, default=40,
                        help="pages of the real-page corpus, spread over its sizes")
    parser.add_argument("--shell-memory-mib", type=int, default=50,
                        help="escape-heavy page size of the shell web process memory run")
    parser.add_argument("--base-launcher", type=pathlib.Path,
                        help="a build of the launcher before its window shell became a module, "
                             "for the start rows (else they compare with fixed figures)")
    parser.add_argument("--skip", action="append", default=[],
                        choices=["startup", "start", "capture", "memory", "shell-memory", "real",
                                 "shell-ui", "idle", "soak"])
    parser.add_argument("--soak-minutes", type=float, default=10.0)
    args = parser.parse_args()
    CAPTURE_SIZES_MIB = tuple(int(size) for size in args.capture_sizes.split(","))
    # The runs start in their own temporary folders, so relative paths must not reach them.
    for name in ("launcher", "baseline", "shell_web", "micro", "out", "real_root",
                 "base_launcher"):
        if getattr(args, name) is not None:
            setattr(args, name, getattr(args, name).resolve())

    load = " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])
    jiffies_at_start = processor_jiffies()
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
            row = ratio_row("start-up to shell loaded (ms)", raw["launcher"], raw["baseline"],
                            1.10, target_text="≤ 1.10 × baseline")
            results["startup_ratio"] = row[3]
            rows.append(row)
            for ours, theirs, label, check in (
                ("launcher_mem1", "baseline_mem1", "peak RSS, shell only vs 1 view (MiB)", False),
                ("launcher_mem8", "baseline_mem9", "peak RSS, 8 pages vs 9 views (MiB)", True),
            ):
                row = ratio_row(label, [v / 1024 for v in raw[ours]],
                                [v / 1024 for v in raw[theirs]], 1.10 if check else None,
                                target_text="≤ 1.10 × baseline" if check else "")
                results[f"{ours}_ratio"] = row[3]
                rows.append(row)

        if "start" not in args.skip:
            start_rows, results["start"] = start_bench.run_start_bench(
                server, display, tmp, Run, prepare_app, prepare_shell_web, args.launcher,
                args.shell_web, args.base_launcher)
            rows += start_rows

        if "capture" not in args.skip:
            samples = bench_capture(args, server, display, tmp, capture_exe)
            capture, summary = capture_rows(samples, micro)
            rows += capture
            results["capture"] = {
                "median": summary,
                "runs": {f"{who}-{size}MiB-{kind}": runs
                         for (who, size, kind), runs in samples.items()},
            }

        if "memory" not in args.skip:
            growth = bench_capture_memory(args, server, display, tmp, capture_exe,
                                          args.memory_mib)
            row = ratio_row(f"capture {args.memory_mib} MiB: peak growth of own process (MiB)",
                            [v / 1024 for v in growth["launcher"]],
                            [v / 1024 for v in growth["baseline"]], 1.20,
                            target_text="≤ 1.20 × baseline")
            results["capture_memory"] = {"page_mib": args.memory_mib, "growth_kib": growth,
                                         "ratio": row[3]}
            rows.append(row)

        if "shell-memory" not in args.skip:
            size = args.shell_memory_mib
            growth = bench_capture_memory(args, server, display, tmp, capture_exe, size,
                                          "escaped", WHO, shell_process=True)
            mib = {who: [v / 1024 for v in growth[who]] for who in WHO}
            row = ratio_row(f"capture {size} MiB escaped: peak growth of the shell's web process (MiB)",
                            mib["launcher"], mib["baseline"], 0.60, target_text="≤ 0.60 × baseline")
            results["shell_web_process_memory"] = {"page_mib": size, "kind": "escaped",
                                                   "growth_kib": growth, "ratio": row[3]}
            rows.append(row)
            rows.append(ratio_row("  against the baseline raising it as values (MiB)",
                                  mib["launcher"], mib["values"], limit_name="values"))

        if "real" not in args.skip and args.real_root is not None:
            server.real_root = args.real_root
            corpus = real_corpus(args.real_root, args.real_pages)
            samples = bench_real_pages(args, server, display, tmp, capture_exe, corpus)
            results["real_pages"] = {"root": str(args.real_root), "runs": samples}
            rows += real_rows(samples)

        if "shell-ui" not in args.skip:
            ui_web = prepare_shell_web(args.shell_web, apps / "shell-ui-web")
            shutil.copy2(HERE / "shell_load_probe.js", ui_web.parent / "shell_load_probe.js")
            text = ui_web.read_text().replace(
                "</head>", '  <script src="shell_load_probe.js"></script>\n</head>', 1)
            ui_web.write_text(text)
            ui_exe = prepare_app(apps / "app-shell-ui", args.launcher, ui_web.parent)
            ui = bench_shell_ui(args, server, display, tmp, ui_exe)
            handler = median([u["handler_ms"] for u in ui])
            frame = median([u["frame_ms"] for u in ui])
            # The launcher's own dispatch of the same 20 MiB load, run by run in the capture runs.
            dispatches = [r.get("dispatch_ms") for r in results.get("capture", {}).get(
                "runs", {}).get("launcher-20MiB-ascii", [])]
            results["shell_ui_20MiB"] = {"runs": ui, "handler_ms": handler, "frame_ms": frame}
            for key, label in (("handler_ms", "handler"), ("frame_ms", "to the next frame")):
                rows.append(ratio_row(f"shell UI, 20 MiB load: {label} (ms)",
                                      [u[key] for u in ui], dispatches, limit_name="dispatch"))

        if "idle" not in args.skip:
            results["idle"], idle_rows = idle_bench.bench_idle(args, display, tmp, server.base)
            rows += idle_rows
        if "soak" not in args.skip:
            results["soak"], soak_rows = soak_bench.bench_soak(args, display, tmp, Run, prepare_app)
            rows += soak_rows
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(tmp, ignore_errors=True)

    rows = micro_rows(micro) + rows
    steal = steal_share(jiffies_at_start, processor_jiffies())
    results["steal"] = {"share": steal, **QUIET}
    results["table"] = [
        {"measure": r[0], "value": r[1], "limit": r[2], "ratio": r[3], "target": r[4], "met": r[5],
         "spread": list(r[7]) if len(r) > 7 and r[7] is not None else None}
        for r in rows
    ]
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(json.dumps(results, indent=2) + "\n")
    print_table(rows, load, steal_summary(steal))
    print(f"\nResults written to {args.out}")


if __name__ == "__main__":
    main()
