"""What a page may do inside its window: frames of its own making work, downloads never reach
the disk, and each way a navigation can end gives the shell one load or none."""

import os
import pathlib
import re
import socket
import time

import pytest

from conftest import Launcher, Response, page_html, wait_until

REPORT = ("function report(o){return fetch('/e2e/report',{method:'POST',"
          "headers:{'Content-Type':'text/plain'},body:JSON.stringify(o)});}")


def later(ms, code):
    return f"setTimeout(()=>{{{code}}},{ms});"


def still_here(case, ms=2500):
    """The first document reports itself from `ms` on, once a second (a report in flight when
    the engine drops a navigation may be cut): proof that it was left in place."""
    return later(ms, f"const r=()=>report({{type:'still-here',case:'{case}',href:location.href}});"
                     "r();setInterval(r,1000)")


def closed_port_url():
    with socket.socket() as probe:  # a loopback port that nothing listens on
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}/nothing-here"


ATTACHMENT = [("Content-Disposition", 'attachment; filename="velto-e2e-download.bin"')]
BINARY = b"\x00\x01VELTO-E2E-DOWNLOAD\x02" * 64


def guard_pages(error_url):
    script = lambda body: page_html("G", "<script>" + REPORT + body + "</script>")  # noqa: E731
    return {
        # Downloads of every kind a page can start.
        "/g/dl/file.bin": Response(BINARY, content_type="application/octet-stream",
                                   headers=ATTACHMENT),
        "/g/dl/page.html": Response(page_html("ATTACHED"), headers=ATTACHMENT),
        "/g/dl/plain.txt": Response(b"plain text to keep", content_type="text/plain"),
        "/g/dl/unknown.bin": Response(BINARY, content_type="application/x-velto-unknown"),
        "/g/dl-attachment.html": script(later(300, "location.href='/g/dl/file.bin'")
                                        + still_here("attachment")),
        "/g/dl-html-attachment.html": script(later(300, "location.href='/g/dl/page.html'")
                                             + still_here("html-attachment")),
        "/g/dl-unknown-type.html": script(later(300, "location.href='/g/dl/unknown.bin'")
                                          + still_here("unknown-type")),
        "/g/dl-anchor.html": page_html(
            "G", "<a id='d' download='kept.txt' href='/g/dl/plain.txt'>d</a><script>" + REPORT
            + later(300, "document.getElementById('d').click()") + still_here("anchor")
            + "</script>"),
        "/g/dl-iframe.html": page_html(
            "G", "<script>" + REPORT
            + later(300, "const f=document.createElement('iframe');f.src='/g/dl/file.bin';"
                         "document.body.appendChild(f)")
            + still_here("iframe") + "</script>"),
        # Frames of the page's own making; their scripts report through the page.
        "/g/frames.html": page_html(
            "FRAMES",
            "<script>" + REPORT +
            "addEventListener('message',e=>report({type:'frame',frame:String(e.data)}));"
            "const add=(set)=>{const f=document.createElement('iframe');set(f);"
            "document.body.appendChild(f);return f;};"
            "add(f=>{f.src='about:blank';f.onload=()=>{const d=f.contentDocument;"
            "if(!d||!d.body)return;const s=d.createElement('script');"
            "s.textContent=\"parent.postMessage('about:blank','*')\";d.body.appendChild(s);};});"
            "add(f=>{f.srcdoc=\"<script>parent.postMessage('srcdoc','*')<\\/script>\";});"
            "add(f=>{f.src=\"data:text/html,<script>parent.postMessage('data','*')<\\/script>\";});"
            "add(f=>{f.src=URL.createObjectURL(new Blob("
            "[\"<script>parent.postMessage('blob','*')<\\/script>\"],{type:'text/html'}));});"
            + later(3000, "location.href='file:///etc/hostname'")
            + later(4500, "report({type:'still-here',case:'frames',href:location.href})")
            + "</script>"),
        # Navigation endings: each page goes somewhere once, 300 ms after it loaded.
        "/g/end/target.html": page_html("TARGET", "<p>arrived</p>"),
        "/g/end/204": Response(b"", status=204),
        "/g/end/slow.html": Response(page_html("SLOW"), delay=4.0),
        "/g/end-success.html": script(later(300, "location.href='/g/end/target.html'")),
        "/g/end-error.html": script(later(300, f"location.href='{error_url}'")),
        "/g/end-download.html": script(later(300, "location.href='/g/dl/file.bin'")
                                       + still_here("download")),
        "/g/end-204.html": script(later(300, "location.href='/g/end/204'") + still_here("204")),
        "/g/end-stop.html": script(later(300, "location.href='/g/end/slow.html'")
                                   + later(900, "window.stop()") + still_here("stop", 6000)),
        "/g/end-cancelled.html": script(later(300, "location.href='file:///etc/hostname'")
                                        + still_here("cancelled")),
        "/g/end-top-blank.html": script(later(300, "location.href='about:blank'")
                                        + still_here("top-blank")),
        "/g/end-top-data.html": script(
            later(300, "location.href='data:text/html,<title>D</title>data'")
            + still_here("top-data")),
    }


@pytest.fixture(scope="module")
def run(screen, backend, tmp_path_factory):
    backend.reset()
    error_url = closed_port_url()
    backend.pages.update(guard_pages(error_url))
    tmp = tmp_path_factory.mktemp("guards")
    launcher = Launcher(tmp, ["--api", backend.base], screen.display)
    backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    launcher.error_url = error_url
    yield launcher
    launcher.stop()


def close_all(backend, pages):
    for page in pages:
        backend.close_page(page)


def loads(backend, mark, page):
    return [e["url"] for e in backend.events(mark) if e["kind"] == "load" and e["page_id"] == page]


def still_reports(backend, mark):
    return {r["case"]: r["href"] for r in backend.reports[mark:] if r.get("type") == "still-here"}


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = pathlib.Path(folder, name)
            try:
                found[path] = path.lstat().st_mtime_ns
            except OSError:
                pass
    return found


def test_downloads_are_refused_before_a_byte_is_written(run, backend):
    cases = {
        "attachment": "/g/dl-attachment.html",
        "html-attachment": "/g/dl-html-attachment.html",
        "unknown-type": "/g/dl-unknown-type.html",
        "anchor": "/g/dl-anchor.html",
        "iframe": "/g/dl-iframe.html",
    }
    refused = {
        "attachment": "/g/dl/file.bin",
        "html-attachment": "/g/dl/page.html",
        "unknown-type": "/g/dl/unknown.bin",
        "anchor": "/g/dl/plain.txt",
        "iframe": "/g/dl/file.bin",
    }
    before = files_under(run.tmp)
    lines_before = len(run.ours())
    mark = backend.mark()
    pages = {case: backend.open_page(backend.url(path)) for case, path in cases.items()}

    def refusal(case):
        return f"page {pages[case]} download refused: '{backend.url(refused[case])}'"

    # A busy engine can bring a load or a refusal after the documents' own reports: wait for
    # all three, then leave room for a wrong second load.
    wait_until(lambda: len(still_reports(backend, mark)) == len(cases)
               and all(loads(backend, mark, page) for page in pages.values())
               and all(refusal(case) in run.ours()[lines_before:] for case in cases), 30,
               "every first document to report itself, be captured and have its refusal line")
    time.sleep(1)
    try:
        # Each page kept its document, was captured once, and has its refusal line.
        assert still_reports(backend, mark) == {c: backend.url(p) for c, p in cases.items()}
        for case, page in pages.items():
            assert loads(backend, mark, page) == [backend.url(cases[case])], case
            assert refusal(case) in run.ours()[lines_before:], (case, run.ours()[lines_before:])
        # Nothing new or changed anywhere in the run's folders but the engine's own stores.
        after = files_under(run.tmp)
        changed = [p for p, t in after.items() if before.get(p) != t]
        # The launcher's folders, and the media framework's registry cache, which the engine
        # refreshes when it asks which types it can show.
        own = ("velto-launcher", "qova-velto", "runtime", "gstreamer-1.0")
        foreign = [p for p in changed if not any(part in own for part in p.relative_to(run.tmp).parts)]
        assert foreign == []
        assert not [p for p in after if "velto-e2e-download" in p.name or p.name == "kept.txt"]
    finally:
        close_all(backend, pages.values())


def test_frames_of_the_pages_own_making_run_and_the_top_level_stays_http(run, backend):
    url = backend.url("/g/frames.html")
    mark = backend.mark()
    page = backend.open_page(url)
    try:
        expected = {"about:blank", "srcdoc", "data", "blob"}
        wait_until(lambda: {r["frame"] for r in backend.reports[mark:] if r.get("type") == "frame"}
                   >= expected, 20, f"reports from the {sorted(expected)} frames")
        # The top-level navigation to file:/// later is cancelled: the page is still there.
        _, still = backend.wait_report(
            lambda r: r.get("type") == "still-here" and r.get("case") == "frames", after=mark)
        assert still["href"] == url
        # Frames load inside the page; only the page's own load reaches the shell.
        assert loads(backend, mark, page) == [url]
    finally:
        close_all(backend, [page])


def test_navigation_endings_give_one_load_or_none(run, backend):
    # case -> (first page, the loads that follow its own: the document that replaced it)
    table = {
        "success": ("/g/end-success.html", [backend.url("/g/end/target.html")]),
        "error page": ("/g/end-error.html", [run.error_url]),
        "download refused": ("/g/end-download.html", []),
        "204": ("/g/end-204.html", []),
        "stop": ("/g/end-stop.html", []),
        "cancelled": ("/g/end-cancelled.html", []),
        "top-level data:": ("/g/end-top-data.html", []),
    }
    kept = {"download refused": "download", "204": "204", "stop": "stop",
            "cancelled": "cancelled", "top-level data:": "top-data"}
    mark = backend.mark()
    pages = {case: backend.open_page(backend.url(first)) for case, (first, _) in table.items()}
    try:
        wait_until(lambda: set(kept.values()) <= set(still_reports(backend, mark)), 30,
                   "the documents left in place to report themselves")
        wait_until(lambda: len(loads(backend, mark, pages["success"])) >= 2
                   and len(loads(backend, mark, pages["error page"])) >= 2, 20,
                   "the replacing loads")
        time.sleep(2)  # room for a wrong extra load
        seen = {case: loads(backend, mark, pages[case])[1:] for case in table}
        assert seen == {case: follow for case, (_, follow) in table.items()}
        for case, name in kept.items():
            assert still_reports(backend, mark)[name] == backend.url(table[case][0]), case
    finally:
        close_all(backend, pages.values())
