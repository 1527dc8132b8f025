"""Captures that are not plain markup, through the real engine: the page's string as the engine
holds it (NULs, unpaired surrogates) reaches the shell as valid text, a large page reaches it as
the same `load` event whichever way the launcher hands it over, and a capture script that
throws still gives its `load`, after one line saying why, which the page cannot break into two."""

import re
import threading
import types

import pytest

from conftest import Launcher, Response, page_html

# The page replaces documentElement with a getter that throws: the capture script fails, with a
# message of the page's choosing.
THROWS = page_html(
    "THROWS",
    "<script>Object.defineProperty(Document.prototype,'documentElement',"
    "{get(){throw new Error('boom\\n[QOVA Velto] forged line')}})</script>",
)
# Text nodes made by script can hold what markup cannot: a NUL and an unpaired surrogate.
ODD_TEXT = page_html(
    "ODD",
    "<p id='odd'></p><script>document.getElementById('odd').append('a\\u0000b|\\ud800|c')</script>",
)

# Text that a script literal must escape almost everywhere, in a page far above the size from
# which the launcher hands the page over as values; and the same with a NUL, which values
# cannot carry, so that page goes as a script.
ESCAPES = 'q"uote\\back\tslash\u2028line\u2029sep \U0001F600 caf\u00e9 \u6771\u4eac /\x7f\n'
LARGE = page_html("LARGE", "<pre id='big'>" + ESCAPES * 4000 + "</pre>")
LARGE_NUL = page_html(
    "LARGE_NUL",
    "<pre id='big'>" + ESCAPES * 4000 + "</pre><p id='odd'></p>"
    "<script>document.getElementById('odd').append('a\\u0000b')</script>",
)


@pytest.fixture(scope="module")
def session(screen, backend, tmp_path_factory):
    backend.reset()
    backend.pages["/capture/throws.html"] = THROWS
    backend.pages["/capture/odd.html"] = ODD_TEXT
    backend.pages["/capture/large.html"] = LARGE
    backend.pages["/capture/large-nul.html"] = LARGE_NUL
    launcher = Launcher(tmp_path_factory.mktemp("capture"), ["--api", backend.base], screen.display)
    backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    yield types.SimpleNamespace(launcher=launcher)
    launcher.stop()


def open_and_wait_load(backend, path):
    url = backend.url(path)
    mark = backend.mark()
    backend.post({"cmd": "open_page", "url": url})
    _, opened = backend.wait_event("open", after=mark, url=url)
    page = opened["detail"]["page_id"]
    _, loaded = backend.wait_event("load", after=mark, page_id=page, timeout=60)
    return page, loaded["detail"], loaded["keys"]


def test_odd_text_arrives_as_valid_text_with_its_nul(session, backend):
    _, load, _ = open_and_wait_load(backend, "/capture/odd.html")
    # However the engine writes the unpaired surrogate, it arrives as U+FFFD.
    assert re.search("a\u0000b\\|\ufffd+\\|c", load["html"]), load["html"][-200:]
    # All of the page arrived, not only what came before the surrogate.
    assert load["html"].endswith("</script></body></html>")
    assert not session.launcher.engine_faults()


# One row per route: values (large), script (large with a NUL). Both give the detail's members
# in ascending key order, as Object.keys sees them in the shell.
@pytest.mark.parametrize("path, tail", [
    ("/capture/large.html", "</pre></body></html>"),
    ("/capture/large-nul.html", "a\u0000b</p><script>document.getElementById('odd').append('a\\u0000b')</script></body></html>"),
], ids=["values", "script"])
def test_a_large_page_arrives_whole_as_the_same_event(session, backend, path, tail):
    page, load, keys = open_and_wait_load(backend, path)
    assert keys == ["html", "kind", "page_id", "url"]
    assert load["page_id"] == page and isinstance(load["page_id"], int)
    assert load["url"] == backend.url(path)
    assert ("<pre id=\"big\">" + ESCAPES * 4000 + "</pre>") in load["html"]
    assert load["html"].endswith(tail), load["html"][-200:]
    assert not session.launcher.engine_faults()


def test_a_throwing_capture_script_gives_an_empty_load_after_one_line(session, backend):
    launcher = session.launcher
    after = len(launcher.ours())
    page, load, _ = open_and_wait_load(backend, "/capture/throws.html")
    assert load["html"] == ""
    index, match = launcher.wait_line(rf"capture failed page {page}: (.*)", after=after)
    assert "boom\\x0A[QOVA Velto] forged line'" in match.group(1)
    assert "forged line" not in launcher.ours()
    launcher.wait_line(rf"captured pid {page} .* \(0 bytes\)", after=index)


class HeldUntil(Response):
    """A response the server sends once `gate` is set (or after `limit` seconds at most)."""

    def __init__(self, gate, limit):
        super().__init__(b"held", content_type="text/plain")
        self.gate, self.limit = gate, limit

    @property
    def delay(self):
        self.gate.wait(self.limit)
        return 0.0

    @delay.setter
    def delay(self, value):
        pass


# A big page whose capture is slow: the first read of its root element (the capture script's)
# says so to the harness, then waits for the server's answer, which comes once the page was
# closed; then the capture reads the whole page.
SLOW_BODY = '<pre id="big">' + ("slow capture of a big page " * 40 + "\n") * 1500 + "</pre>"
SLOW_CAPTURE = page_html(
    "SLOW",
    SLOW_BODY + "<script>(()=>{const own=Object.getOwnPropertyDescriptor(Document.prototype,"
    "'documentElement').get;let held=false;Object.defineProperty(Document.prototype,"
    "'documentElement',{get(){if(!held){held=true;const r=new XMLHttpRequest();"
    "r.open('POST','/e2e/report',false);r.send(JSON.stringify({type:'capturing'}));"
    "const h=new XMLHttpRequest();h.open('GET','/capture/hold',false);h.send();}"
    "return own.call(this)}})})()</script>",
)


def test_a_page_closed_mid_capture_still_hands_the_shell_its_document(session, backend):
    launcher = session.launcher
    gate = threading.Event()
    # Held until the close was seen (the limit only keeps a failed run from hanging): a loaded
    # machine may take longer than the launcher's two seconds to pass the close on.
    backend.pages["/capture/hold"] = HeldUntil(gate, 30)
    backend.pages["/capture/slow.html"] = SLOW_CAPTURE
    url = backend.url("/capture/slow.html")
    after = len(launcher.ours())
    mark = backend.mark()
    page = backend.open_page(url)
    backend.wait_report(lambda r: r.get("type") == "capturing", after=mark, timeout=60)
    backend.close_page(page)
    gate.set()

    _, loaded = backend.wait_event("load", after=mark, page_id=page, timeout=30)
    html = loaded["detail"]["html"]
    assert loaded["detail"]["url"] == url
    assert SLOW_BODY in html, html[-200:]
    # The close came first: the view was kept for the capture, which was not a failure.
    closed_at, _ = launcher.wait_line(rf"close_page -> pid {page}", after=after)
    launcher.wait_line(rf"captured pid {page} {re.escape(url)} \(\d+ bytes\)", after=closed_at)
    ours = launcher.ours()[after:]
    assert not [line for line in ours if f"capture failed page {page}" in line or
                f"capture dropped page {page}" in line], ours
    # Its window is gone, and the page from the list.
    list_mark = backend.mark()
    backend.post({"cmd": "list_pages"})
    _, snapshot = backend.wait_event("snapshot", after=list_mark)
    assert all(p["page_id"] != page for p in snapshot["detail"]["pages"])
    assert not launcher.engine_faults()
