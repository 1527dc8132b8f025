"""The soak: hours of use compressed into minutes, the launcher against the plain WebKitGTK
program doing the same cycle at the same time.

Both run the soak shell (soak/index.html): eight page windows that reload about once a second,
the oldest closed and a new one opened every four seconds. Every document carries a payload of
its own; the shell reports each `load` with a hash of it, so lost and damaged captures are
counted on the shell's side. Measured for each program's own process: resident memory (peak,
end, and its trend after the warm-up by least squares, per ten minutes), descriptors, threads
and web processes after the warm-up and at the end.
"""

import http.server
import json
import os
import pathlib
import random
import re
import statistics
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

import procs

HERE = pathlib.Path(__file__).resolve().parent
WINDOWS = 8
# The share of the run, from its start, after which the counts the end is held to are taken.
WARM_UP_SHARE = 0.2
# For this long after the warm-up the counts are sampled each second; the end is held to the
# count each program had for most of it. One instant is not enough: the launcher ends a closed
# page's web process at once, and until the next page's has started (up to a second, at times
# in every cycle) the engine's thread for that process's connection is missing; a web process
# kept for a capture under way is one over as briefly. The end is taken once the cycle has
# stopped, when neither happens.
STEADY_WINDOW_S = 60
# The share of the run, from its start, left out of the memory trend. Both programs' resident
# memory climbs to a level and then swings about it by some 20 MiB as the engine collects; the
# climb ends after one to five minutes, for either program and differently from run to run, so
# a fit from the fifth minute on reads a climb that ends late as growth. Over the second half
# both have levelled off, and a leak, which never does, still shows in it.
TREND_FROM_SHARE = 0.5
# A document whose load was reported this long before its window's close must reach the shell;
# one closer to it may not have been captured yet at all.
SETTLED_S = 0.5
WHOS = ("launcher", "baseline")

PAGE_SCRIPT = (
    "<script>addEventListener('load',()=>{{fetch('/soak/report',{{method:'POST',"
    "body:JSON.stringify({{type:'page',who:'{who}',w:{w},n:{n},t:Date.now()/1000}})}});"
    "setTimeout(()=>fetch('/soak/next?who={who}&w={w}&n={n}').then(r=>r.status===200?"
    "r.text().then(u=>{{location.replace(u)}}):null),800+Math.random()*400)}});</script>"
)


def payload_hash(text):
    """CRC-32 of the (ASCII) payload, as the soak shell computes it."""
    return zlib.crc32(text.encode("ascii"))


class SoakServer:
    """Pages with a payload of their own, the next page of each window, and the reports."""

    def __init__(self):
        self.cond = threading.Condition()
        self.reports = []
        self.expected = {}  # (who, w, n) -> (hash, length) of the payload
        self.running = True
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
                query = {k: v[0] for k, v in urllib.parse.parse_qs(parsed.query).items()}
                if parsed.path == "/soak/p":
                    self._send(200, server.page(query["who"], int(query["w"]), int(query["n"])))
                elif parsed.path == "/soak/next":
                    if not server.running:
                        self._send(204, b"", "text/plain")
                        return
                    who, w, n = query["who"], int(query["w"]), int(query["n"])
                    url = f"/soak/p?who={who}&w={w}&n={n + 1}"
                    self._send(200, url.encode(), "text/plain")
                elif parsed.path == "/soak/state":
                    self._send(200, b"run" if server.running else b"stop", "text/plain")
                else:
                    self._send(404, b"not found", "text/plain")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                if urllib.parse.urlsplit(self.path).path == "/soak/report":
                    report = json.loads(body)
                    report["received"] = time.time()
                    with server.cond:
                        server.reports.append(report)
                        server.cond.notify_all()
                self._send(204, b"", "text/plain")

        class QuietServer(http.server.ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def page(self, who, w, n):
        """A document of about 100 KiB whose payload no other document has."""
        rng = random.Random(f"{who}-{w}-{n}")
        words = [f"{who} window {w} document {n}"]
        words += ["%08x" % rng.getrandbits(32) for _ in range(11000)]
        payload = " ".join(words)
        with self.cond:
            self.expected[(who, w, n)] = (payload_hash(payload), len(payload))
        return (
            "<!doctype html><html><head><meta charset='utf-8'><title>soak</title>"
            + PAGE_SCRIPT.format(who=who, w=w, n=n)
            + f"</head><body><pre id=\"payload\">{payload}</pre></body></html>"
        ).encode()

    def wait(self, predicate, count, timeout, procs=()):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                found = [r for r in self.reports if predicate(r)]
                if len(found) >= count:
                    return found
                for proc in procs:
                    if proc.proc.poll() is not None:
                        raise RuntimeError(f"process ended with status {proc.proc.returncode}")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise RuntimeError(f"timed out: {len(found)} of {count} reports")
                self.cond.wait(min(remaining, 0.5))


def own_status(pid, field):
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    return int(re.search(rf"^{field}:\s+(\d+)", status, re.M).group(1))


def descriptors(pid):
    """Open descriptors, but the files under /proc and /sys that the engine's memory monitor
    opens once, the first time it looks."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        count += not target.startswith(("/proc/", "/sys/"))
    return count


def web_processes(session):
    return sum(1 for _, name, fields in procs.process_stats()
               if int(fields[3]) == session and name.startswith("WebKitWebProces"))


def thread_names(pid):
    """The process's threads by name, with how many of each."""
    names = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            name = pathlib.Path(f"/proc/{pid}/task/{task}/comm").read_text().strip()
        except OSError:
            continue
        names[name] = names.get(name, 0) + 1
    return dict(sorted(names.items()))


def counts(proc):
    pid = proc.proc.pid
    return {"descriptors": descriptors(pid), "threads": own_status(pid, "Threads"),
            "web_processes": web_processes(pid), "thread_names": thread_names(pid)}


def steady_counts(taken):
    """Of counts taken over a while, each count's most frequent value (the lower on a tie), with
    the thread names of the first sample that had the most frequent thread count."""
    steady = {}
    for what in ("descriptors", "threads", "web_processes"):
        values = [c[what] for c in taken]
        steady[what] = min(statistics.multimode(values))
    steady["thread_names"] = next(c["thread_names"] for c in taken
                                  if c["threads"] == steady["threads"])
    steady["samples"] = len(taken)
    return steady


def slope_per_ten_minutes(samples):
    """Least-squares slope of (seconds, MiB) samples, in MiB per ten minutes."""
    if len(samples) < 3:
        return None
    xs, ys = [s[0] for s in samples], [s[1] for s in samples]
    mean_x, mean_y = statistics.fmean(xs), statistics.fmean(ys)
    var = sum((x - mean_x) ** 2 for x in xs)
    if var == 0:
        return None
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / var * 600


def captures(server, who):
    """Documents that finished loading, those that had to reach the shell, the ones lost, and
    the loads whose payload was not the document's."""
    with server.cond:
        reports = [r for r in server.reports if r.get("who") == who]
        expected = dict(server.expected)
    closes = {r["w"]: r["t"] for r in reports if r["type"] == "close"}
    arrived, damaged = set(), 0
    for load in (r for r in reports if r["type"] == "load"):
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(load["url"]).query))
        key = (who, int(query.get("w", -1)), int(query.get("n", -1)))
        if key in expected and load["hash"] == expected[key][0]:
            arrived.add(key)
        else:
            damaged += 1
    documents = [r for r in reports if r["type"] == "page"]
    must = [r for r in documents if r["w"] not in closes or r["t"] < closes[r["w"]] - SETTLED_S]
    lost = [r for r in must if (who, r["w"], r["n"]) not in arrived]
    loads = sum(1 for r in reports if r["type"] == "load")
    return {"documents": len(documents), "must_arrive": len(must), "lost": len(lost),
            "damaged": damaged, "loads": loads, "windows_closed": len(closes)}


def bench_soak(args, display, tmp, run_class, prepare_app):
    """Runs both programs through the soak side by side; returns (results, rows)."""
    minutes = args.soak_minutes
    server = SoakServer()
    folder = pathlib.Path(tempfile.mkdtemp(dir=tmp, prefix="soak-"))
    launcher_exe = prepare_app(folder / "app", args.launcher, HERE / "soak")
    argvs = {
        "launcher": [str(launcher_exe), "--api", server.base],
        "baseline": [str(args.baseline), "--soak", str(HERE / "soak" / "index.html"),
                     f"?api={server.base}&who=baseline"],
    }
    procs = {}
    try:
        for who in WHOS:
            procs[who] = run_class(argvs[who], display, pathlib.Path(tempfile.mkdtemp(
                dir=folder, prefix=f"{who}-")))
        for who in WHOS:
            server.wait(lambda r, who=who: r.get("who") == who and r["type"] == "load", WINDOWS,
                        120, procs.values())
        started = time.monotonic()
        duration = minutes * 60
        samples = {who: [] for who in WHOS}
        thread_samples = {who: [] for who in WHOS}
        taken = {who: [] for who in WHOS}
        while time.monotonic() - started < duration:
            now = time.monotonic() - started
            for who in WHOS:
                if procs[who].proc.poll() is not None:
                    raise RuntimeError(f"{who} ended during the soak")
                samples[who].append((now, own_status(procs[who].proc.pid, "VmRSS") / 1024))
                # Threads by name, written when they change.
                names = thread_names(procs[who].proc.pid)
                if not thread_samples[who] or thread_samples[who][-1][1] != names:
                    thread_samples[who].append((now, names))
            if 0 <= now - duration * WARM_UP_SHARE < STEADY_WINDOW_S:
                for who in WHOS:
                    taken[who].append(counts(procs[who]))
            time.sleep(1.0)
        server.running = False
        # The shells stop their cycle, the pages stay; closed pages' views are released and the
        # last captures arrive.
        time.sleep(8)
        end_counts = {who: counts(procs[who]) for who in WHOS}
        peak = {who: own_status(procs[who].proc.pid, "VmHWM") / 1024 for who in WHOS}
        end = {who: own_status(procs[who].proc.pid, "VmRSS") / 1024 for who in WHOS}
    finally:
        for proc in procs.values():
            proc.stop()
        server.httpd.shutdown()

    start_counts = {who: steady_counts(taken[who]) for who in WHOS}
    trend = {who: slope_per_ten_minutes([s for s in samples[who]
                                         if s[0] >= duration * TREND_FROM_SHARE])
             for who in WHOS}
    # The fit from the warm-up on, for comparison.
    trend_from_warm_up = {who: slope_per_ten_minutes([s for s in samples[who]
                                                      if s[0] >= duration * WARM_UP_SHARE])
                          for who in WHOS}
    lost = {who: captures(server, who) for who in WHOS}
    results = {"minutes": minutes, "peak_mib": peak, "end_mib": end, "trend_mib_per_10min": trend,
               "trend_from_share": TREND_FROM_SHARE,
               "trend_after_warm_up_mib_per_10min": trend_from_warm_up,
               "captures": lost, "counts_after_warm_up": start_counts, "counts_at_end": end_counts,
               "rss_samples_mib": samples, "thread_samples": thread_samples}

    a, b = peak["launcher"], peak["baseline"]
    label = f"soak {minutes:g} min"
    rows = [
        (f"{label}: own peak RSS (MiB)", a, b, a / b, "≤ 1.10 × baseline", a / b <= 1.10,
         "baseline"),
        (f"{label}: own RSS at the end (MiB)", end["launcher"], end["baseline"],
         end["launcher"] / end["baseline"], "", None, "baseline"),
    ]
    ta, tb = trend["launcher"], trend["baseline"]
    rows.append((f"{label}: own RSS trend, second half (MiB per 10 min)", ta, tb, None,
                 "≤ baseline's (or ≤ 0)",
                 None if ta is None or tb is None else ta <= max(tb, 0.0), "baseline"))
    ours = lost["launcher"]
    rows.append((f"{label}: captures lost (of documents loaded)", ours["lost"],
                 ours["must_arrive"], None, "0", ours["lost"] == 0, "documents"))
    rows.append((f"{label}: loads with a damaged payload (of loads)", ours["damaged"],
                 ours["loads"], None, "0", ours["damaged"] == 0, "loads"))
    for what in ("descriptors", "threads", "web_processes"):
        first, last = start_counts["launcher"][what], end_counts["launcher"][what]
        rows.append((f"{label}: {what.replace('_', ' ')} at the end (after warm-up)", last, first,
                     None, "as after warm-up", last <= first, "start"))
    return results, rows
