"""A minute of heavy use: eight page windows reloading about once a second, the oldest closed
and a new one opened every four seconds. Every document that finished loading reaches the shell
whole (its payload checked by hash), also from windows closed right after a load, and nothing is
left behind: the launcher's descriptors and web processes end as they started."""

import collections
import hashlib
import os
import pathlib
import re
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "stress"))
from conftest import Launcher, Response, page_html, wait_until  # noqa: E402
from hardening import web_processes  # noqa: E402

MINUTES = float(os.environ.get("VELTO_SOAK_MINUTES", "1"))
WINDOWS = 8
CYCLE_S = 4.0
# A document whose load was reported this long before its window's close must reach the shell:
# its capture started before the close (closer ones may not have been captured yet at all).
SETTLED_S = 0.5
REPLACED_LINE = re.compile(r"capture dropped page (\d+): the document was replaced before its "
                           r"markup was read")

PAYLOAD = "".join(f"row {i}: the quick brown fox jumps over the lazy dog\n" for i in range(600))
PAYLOAD_SHA = hashlib.sha256(PAYLOAD.encode()).hexdigest()

# Each document makes its own nonce (in the markup, so the capture carries it), reports its load,
# then reloads about a second later while the harness says "go" (asking again while it says
# "stop"). The first "stop" it hears is reported as "still": its load's report was answered
# before, so once every open window is still, every document there will be has been reported.
SOAK_PAGE = page_html(
    "SOAK",
    f'<pre id="payload">{PAYLOAD}</pre>'
    "<script>const nonce=String(Math.random()).slice(2)+'-'+Date.now();"
    "document.body.dataset.nonce=nonce;"
    "const slot=new URLSearchParams(location.search).get('slot');"
    "const report=(type)=>fetch('/e2e/report',{method:'POST',"
    "body:JSON.stringify({type,slot,nonce,t:Date.now()/1000})});"
    "let still=false;"
    "const next=()=>fetch('/soak/go').then(r=>r.text()).then(t=>{if(t==='go'){location.reload()}"
    "else{if(!still){still=true;report('soak-still')}setTimeout(next,300)}},"
    "()=>setTimeout(next,300));"
    "addEventListener('load',()=>{const go=()=>setTimeout(next,800+Math.random()*400);"
    "report('soak-page').then(go,go)});</script>",
)


def descriptors(pid):
    """The launcher's open descriptors, but the files under /proc and /sys that the engine's
    memory monitor opens once, the first time it looks (a while after the start)."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        count += not target.startswith(("/proc/", "/sys/"))
    return count


def own_counts(pid):
    """Descriptors and threads of the launcher's own process, and its web processes."""
    descriptors_now = descriptors(pid)
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    threads = int(re.search(r"^Threads:\s+(\d+)", status, re.M).group(1))
    return descriptors_now, threads, len(web_processes(pid))


@pytest.fixture
def run(screen, backend, tmp_path):
    backend.reset()
    backend.pages["/soak/page.html"] = SOAK_PAGE
    backend.pages["/soak/go"] = Response(b"stop", content_type="text/plain")
    launcher = Launcher(tmp_path, ["--api", backend.base], screen.display)
    backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    yield launcher
    launcher.stop()


def test_a_minute_of_heavy_use_loses_nothing_and_leaves_nothing(run, backend):
    pid = run.proc.pid
    open_windows = collections.deque()  # (slot, page id), oldest first
    slot_of_page, close_times = {}, {}
    next_slot = 1

    def open_one():
        nonlocal next_slot
        slot = next_slot
        next_slot += 1
        page = backend.open_page(backend.url(f"/soak/page.html?slot={slot}"))
        open_windows.append((slot, page))
        slot_of_page[page] = slot

    def captured_pages():
        return {e["page_id"] for e in backend.events() if e["kind"] == "load"}

    for _ in range(WINDOWS):
        open_one()
    wait_until(lambda: {p for _, p in open_windows} <= captured_pages(), 60,
               "the first loads of the eight windows")
    # Eight windows open and idle: the state the soak starts from and ends in.
    start = wait_until(lambda: (lambda now: now[2] == WINDOWS + 1 and now)(own_counts(pid)), 30,
                       "a web process for the shell and for each window")

    backend.pages["/soak/go"] = Response(b"go", content_type="text/plain")
    deadline = time.monotonic() + MINUTES * 60
    # Paced to the clock, so slow round trips of the closes and opens do not thin the cycles.
    next_at = time.monotonic()
    while time.monotonic() < deadline:
        next_at += CYCLE_S
        time.sleep(max(0.0, next_at - time.monotonic()))  # the pace of the load, not a wait
        slot, page = open_windows.popleft()
        close_times[slot] = time.time()
        backend.close_page(page)
        open_one()

    stopped = backend.mark()
    backend.pages["/soak/go"] = Response(b"stop", content_type="text/plain")
    # The last documents in flight finish and are captured; the closed windows' views go.
    # Threads are not counted against it: the engine's and GLib's pools grow and shrink on
    # their own (the soak benchmark reports them).
    end = wait_until(lambda: (lambda now: now[0] <= start[0] and now[2] == start[2]
                              and now)(own_counts(pid)), 60,
                     lambda: f"the launcher's descriptors and web processes as at the start "
                             f"{start}, not {own_counts(pid)}")

    # Every open window shows its last document: all the documents there were are reported.
    def still_slots():
        with backend.cond:
            return {int(r["slot"]) for r in backend.reports[stopped:]
                    if r.get("type") == "soak-still"}

    wait_until(lambda: {slot for slot, _ in open_windows} <= still_slots(), 60,
               lambda: f"every open window still; not yet: "
                       f"{sorted({s for s, _ in open_windows} - still_slots())}")

    def check():
        """Loads that are not whole documents of our windows, and documents lost."""
        # The reports first: a load that comes after them only adds to what arrived.
        with backend.cond:
            documents = [r for r in backend.reports if r.get("type") == "soak-page"]
        captured, corrupt = set(), []
        for load in [e for e in backend.events() if e["kind"] == "load"]:
            payload = re.search(r'<pre id="payload">(.*?)</pre>', load["html"], re.S)
            nonce = re.search(r'data-nonce="([^"]+)"', load["html"])
            if payload is None or nonce is None or load["page_id"] not in slot_of_page or \
                    hashlib.sha256(payload.group(1).encode()).hexdigest() != PAYLOAD_SHA:
                corrupt.append((load["page_id"], load["url"], len(load["html"])))
            else:
                captured.add(nonce.group(1))
        # Every document that finished loading (well before its window's close, if it was
        # closed) must reach the shell.
        must_arrive = [r for r in documents if int(r["slot"]) not in close_times
                       or r["t"] < close_times[int(r["slot"])] - SETTLED_S]
        missing = [r for r in must_arrive if r["nonce"] not in captured]
        # A document that its page replaced before its markup was read has its capture dropped
        # by design, with a line naming the page (a loaded machine can take longer than the
        # page's second on screen): each such line answers for one missing document of that
        # page, and only what is left is lost.
        page_of_slot = {slot: page for page, slot in slot_of_page.items()}
        replaced = collections.Counter(
            int(m.group(1)) for m in map(REPLACED_LINE.fullmatch, run.ours()) if m)
        lost = []
        for r in missing:
            page = page_of_slot[int(r["slot"])]
            if replaced[page] > 0:
                replaced[page] -= 1
            else:
                lost.append(r)
        return corrupt, lost, must_arrive, documents

    def lost_story(report):
        """What the harness saw of a lost document's window: its documents, the nonces its
        loads carried and the launcher's lines about it."""
        slot = int(report["slot"])
        page = {s: p for p, s in slot_of_page.items()}[slot]
        reported = [(r["nonce"], round(r["t"], 2)) for r in backend.reports
                    if r.get("type") == "soak-page" and int(r["slot"]) == slot]
        nonce_pattern = re.compile(r'data-nonce="([^"]*)"')
        loads = [(e.get("url"), nonce_pattern.findall(e["html"]), len(e["html"]))
                 for e in backend.events() if e["kind"] == "load" and e["page_id"] == page]
        mention = re.compile(rf"\bpages? {page}\b|\bpid {page}\b")
        lines = [line for line in run.ours() if mention.search(line)]
        return (f"slot {slot} (page {page}, closed at {close_times.get(slot)}): "
                f"reported {reported}; loads {loads}; lines {lines}")

    # The last documents in flight finish loading and are captured.
    try:
        wait_until(lambda: not check()[1], 20, "the captures of every loaded document")
    except AssertionError:
        pass  # reported below, with the figures
    corrupt, lost, must_arrive, documents = check()
    assert corrupt == []
    assert lost == [], f"{len(lost)} of {len(must_arrive)} documents lost: " + \
        "; ".join(lost_story(r) for r in lost[:3])
    assert len(close_times) >= MINUTES * 60 / CYCLE_S - 2
    assert len(must_arrive) >= MINUTES * 60 * WINDOWS / 2, len(must_arrive)
    ours = run.ours()
    assert not [line for line in ours if "capture failed" in line
                or "the page was closed" in line], [l for l in ours if "capture" in l][:20]
    assert not run.engine_faults()
    print(f"soak: {len(documents)} documents, {len(must_arrive)} well before a close, "
          f"{len(close_times)} windows closed; start {start}, end {end}")
