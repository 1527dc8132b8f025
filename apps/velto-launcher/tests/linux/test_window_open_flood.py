"""A page that calls window.open in a loop: the host drops what goes beyond the page's
new-window budget before it becomes work, so the flood costs a bounded number of events and
lines and the shell's own requests are still answered at once."""

import time

from conftest import Launcher, page_html, wait_until

FLOOD_SECONDS = 6
BUDGET_LINE = r"page (\d+) asks for too many new windows: dropping requests beyond 20 in 10 s"

# Synchronous, as a hostile page would loop; every call asks the host for a window.
FLOOD_PAGE = page_html(
    "FLOOD",
    "<script>"
    "function report(o){return fetch('/e2e/report',{method:'POST',"
    "headers:{'Content-Type':'text/plain'},body:JSON.stringify(o)});}"
    "setTimeout(()=>{"
    f"const end=Date.now()+{FLOOD_SECONDS * 1000};let calls=0;"
    "while(Date.now()<end){window.open('ftp://flood.invalid/'+calls);calls++;}"
    "report({type:'flood-done',calls:calls});},500)"
    "</script>",
)


def test_a_window_open_loop_is_cut_to_the_budget_and_the_loop_stays_responsive(
    screen, backend, tmp_path
):
    backend.reset()
    backend.pages["/flood/loop.html"] = FLOOD_PAGE
    launcher = Launcher(tmp_path, ["--api", backend.base], screen.display)
    try:
        backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
        flood_url = backend.url("/flood/loop.html")
        mark = backend.mark()
        backend.post({"cmd": "open_page", "url": flood_url})
        _, opened = backend.wait_event("open", after=mark, url=flood_url)
        flood_id = opened["detail"]["page_id"]
        start_index = backend.mark()
        lines_before = len(launcher.ours())

        # The budget's line marks the flood under way: the shell's own request, sent now, is
        # still answered promptly.
        launcher.wait_line(BUDGET_LINE.replace(r"(\d+)", str(flood_id)), timeout=60)
        asked = backend.mark()
        sent = time.monotonic()
        backend.post({"cmd": "list_pages"})
        backend.wait_event("snapshot", after=asked, timeout=60)
        mid_flood_answer = time.monotonic() - sent

        _, done = backend.wait_report(
            lambda r: r.get("type") == "flood-done", after=start_index, timeout=FLOOD_SECONDS + 60
        )
        # After the loop, a new open is served at once as well.
        asked = backend.mark()
        sent = time.monotonic()
        b_url = backend.url("/pages/b.html")
        backend.post({"cmd": "open_page", "url": b_url})
        backend.wait_event("open", after=asked, url=b_url, timeout=30)
        after_flood_answer = time.monotonic() - sent
        time.sleep(2)  # room for late events of the flood

        denied = [e for e in backend.events(start_index) if e["kind"] == "denied"]
        lines = launcher.ours()[lines_before:]
        budget_lines = [l for l in lines if l.startswith("page ") and "new windows" in l]
        print(
            f"flood: {done['calls']} window.open calls in {FLOOD_SECONDS} s -> {len(denied)} denied "
            f"events, {len(lines)} lines; list_pages answered in {mid_flood_answer:.2f} s mid-flood, "
            f"open_page in {after_flood_answer:.2f} s after"
        )
        assert done["calls"] >= 100, "the page did not flood"
        assert 1 <= len(denied) <= 20
        assert all(e["url"].startswith("ftp://flood.invalid/") for e in denied)
        assert len(budget_lines) == 1
        assert len(lines) <= 80
        # Generous bounds for a loaded machine; without the budget the answer waits behind
        # thousands of queued requests, a minute and more.
        assert mid_flood_answer < 10
        assert after_flood_answer < 10
    finally:
        launcher.stop()
        backend.pages.pop("/flood/loop.html", None)
