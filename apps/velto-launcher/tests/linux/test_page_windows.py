"""One launcher for the whole module: start-up with a token and --open pages, then every page
window service through the real bridge, and finally the shell window's close."""

import os
import re
import socket
import time
import types

import pytest

from conftest import BIG_PAGE_BYTES, Launcher, token_prefix

PAGE_TITLE = r" - QOVA Velto$"


@pytest.fixture(scope="module")
def session(screen, backend, tmp_path_factory):
    backend.reset()
    token = token_prefix() + "e2e-session-token"
    launcher = Launcher(
        tmp_path_factory.mktemp("session"),
        ["--api", backend.base, "--token", token,
         "--open", backend.url("/pages/a.html"), "--open", "ftp://nope/"],
        screen.display,
    )
    _, hello = backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    yield types.SimpleNamespace(launcher=launcher, hello=hello, token=token)
    launcher.stop()


@pytest.fixture(autouse=True)
def tidy(session, backend):
    """After each test, close what it left open (all but the --open page), so that one failure
    does not spill into the tests after it."""
    yield
    if session.launcher.proc.poll() is None:
        for page, _ in snapshot(backend):
            if page != 1:
                backend.close_page(page)


def snapshot(backend):
    mark = backend.mark()
    backend.post({"cmd": "list_pages"})
    _, report = backend.wait_event("snapshot", after=mark)
    return sorted((p["page_id"], p["url"]) for p in report["detail"]["pages"])


def test_startup_lines_come_in_order_and_the_start_url_carries_the_token(session, backend):
    launcher = session.launcher
    token_file = launcher.xdg["XDG_DATA_HOME"] / "qova-velto" / "session.token"
    assert launcher.ours()[:4] == [
        f"qova-velto:// -> {os.path.realpath(launcher.exe)} (XDG, self-registered)",
        f"Web root: {os.path.realpath(launcher.web_root)}",
        f"Launch token stored for direct launch: {token_file}",
        f"API base: {backend.base}",
    ]
    assert token_file.read_text() == session.token
    assert session.hello["href"] == f"velto://localhost/?api={backend.base}&token={session.token}"
    # window.ipc exists before the page's scripts run, read-only and frozen.
    assert session.hello["ipc"] == {"writable": False, "configurable": False, "frozen": True}


def test_open_pages_are_handled_before_any_shell_message(session, backend):
    launcher = session.launcher
    a_url = backend.url("/pages/a.html")
    spawned, _ = launcher.wait_line(re.escape(f"open_page -> spawned pid 1 ({a_url})"))
    refused, _ = launcher.wait_line(re.escape("OpenPage refused non-http url: 'ftp://nope/'"))
    assert spawned < refused
    assert snapshot(backend) == [(1, a_url)]
    listed, _ = launcher.wait_line(r"list_pages -> 1 window\(s\)")
    assert refused < listed


def test_open_focus_list_and_close(session, backend, screen):
    launcher = session.launcher
    a_url, b_url = backend.url("/pages/a.html"), backend.url("/pages/b.html")
    mark = backend.mark()
    page = backend.open_page(b_url, sent=f"  {b_url}//  ")
    assert page == 2
    launcher.wait_line(re.escape(f"open_page -> spawned pid 2 ({b_url})"))
    screen.wait_windows(PAGE_TITLE, 2)

    backend.post({"cmd": "open_page", "url": b_url})
    launcher.wait_line(re.escape(f"open_page -> focus pid 2 ({b_url})"))
    assert snapshot(backend) == [(1, a_url), (2, b_url)]
    assert [e["kind"] for e in backend.events(mark)].count("open") == 1

    backend.close_page(2)
    launcher.wait_line(r"close_page -> pid 2")
    screen.wait_windows(PAGE_TITLE, 1)
    mark = backend.mark()
    backend.post({"cmd": "close_page", "page_id": 2})
    assert snapshot(backend) == [(1, a_url)]
    assert [e["kind"] for e in backend.events(mark) if e["kind"] != "load"] == ["snapshot"]


def test_at_most_eight_page_windows(session, backend, screen):
    launcher = session.launcher
    urls = [backend.url(f"/pages/b.html?n={n}") for n in range(7)]
    ids = [backend.open_page(url) for url in urls]
    assert ids == list(range(3, 10))
    screen.wait_windows(PAGE_TITLE, 8, timeout=60)

    ninth = backend.url("/pages/b.html?n=ninth")
    mark = backend.mark()
    backend.post({"cmd": "open_page", "url": ninth + "/"})
    _, denied = backend.wait_event("denied", after=mark)
    assert denied["detail"] == {"kind": "denied", "url": ninth, "reason": "page window cap (8) reached"}
    launcher.wait_line(re.escape("OpenPage denied: page window cap (8) reached"))
    # An open URL is still focused at the cap.
    backend.post({"cmd": "open_page", "url": urls[0]})
    launcher.wait_line(re.escape(f"open_page -> focus pid 3 ({urls[0]})"))

    for page in ids:
        backend.close_page(page)
    assert backend.open_page(ninth) == 10
    backend.close_page(10)
    screen.wait_windows(PAGE_TITLE, 1)


def test_new_window_requests_of_pages_go_through_the_host(session, backend):
    launcher = session.launcher
    opened = []
    for opener, target in [("/pages/blank.html", "/pages/b.html?via=blank"),
                           ("/pages/winopen.html", "/pages/b.html?via=open")]:
        mark = backend.mark()
        opened.append(backend.open_page(backend.url(opener)))
        _, report = backend.wait_event("open", after=mark, url=backend.url(target))
        opened.append(report["detail"]["page_id"])
        # WebKit asked once, and the host alone opened the window: nothing was focused twice.
        assert not [line for line in launcher.ours()
                    if line.startswith("open_page -> focus") and target in line]

    mark = backend.mark()
    opened.append(backend.open_page(backend.url("/pages/winopen-ftp.html")))
    _, denied = backend.wait_event("denied", after=mark)
    assert denied["detail"] == {"kind": "denied", "url": "ftp://example.invalid/x/",
                                "reason": "not an http(s) page url"}

    # The shell's own non-http request is rejected by the bridge: a log line, no event.
    mark = backend.mark()
    before = len(launcher.ours())
    backend.post({"cmd": "open_page", "url": "ftp://example.invalid/"})
    first, _ = launcher.wait_line(r"host IPC: rejected malformed or unsupported message", after=before)
    # The message arrives whole, NUL and all, so the text after the object is seen.
    backend.post('{"cmd":"list_pages"}\u0000x')
    launcher.wait_line(r"host IPC: rejected malformed or unsupported message", after=first + 1)
    snapshot(backend)
    assert [e["kind"] for e in backend.events(mark) if e["kind"] != "load"] == ["snapshot"]
    for page in opened:
        backend.close_page(page)


def test_three_navigations_give_three_loads_with_the_whole_html(session, backend):
    launcher = session.launcher
    urls = [backend.url(p) for p in ("/pages/nav1.html", "/pages/nav2.html", "/pages/big.html")]
    mark = backend.mark()
    page = backend.open_page(urls[0])
    loads = []
    after = mark
    for url in urls:
        index, report = backend.wait_event("load", after=after, page_id=page, timeout=60)
        loads.append(report["detail"])
        after = index + 1
    assert [load["url"] for load in loads] == urls
    assert "NAV-ONE" in loads[0]["html"]
    assert 'NAV-TWO "quoted" \\ back\ttab' in loads[1]["html"]
    big = loads[2]["html"]
    assert big.startswith("<html") and big.endswith("</html>")
    assert len(big) > BIG_PAGE_BYTES and "END-OF-BIG-PAGE" in big
    launcher.wait_line(re.escape(f"captured pid {page} {urls[2]} ({len(big.encode())} bytes)"))
    assert (page, urls[2]) in snapshot(backend)
    backend.close_page(page)


def test_a_failed_load_reports_one_load_under_the_address_asked_for(session, backend):
    with socket.socket() as probe:  # a loopback port that nothing listens on
        probe.bind(("127.0.0.1", 0))
        url = f"http://127.0.0.1:{probe.getsockname()[1]}/nothing-here"
    mark = backend.mark()
    page = backend.open_page(url)
    backend.wait_event("load", after=mark, page_id=page)
    time.sleep(2)  # room for a second, wrong load event
    assert [e["url"] for e in backend.events(mark) if e["kind"] == "load"] == [url]
    assert (page, url) in snapshot(backend)
    backend.close_page(page)


def test_navigation_to_a_file_url_is_cancelled(session, backend):
    url = backend.url("/pages/to-file.html")
    mark = backend.mark()
    page = backend.open_page(url)
    _, still = backend.wait_report(lambda r: r.get("type") == "still-here", after=mark)
    assert still["href"] == url
    assert [e["url"] for e in backend.events(mark) if e["kind"] == "load"] == [url]
    backend.close_page(page)


def test_a_page_window_cannot_read_the_shell_files(session, backend):
    launcher = session.launcher
    before = len(launcher.ours())
    mark = backend.mark()
    page = backend.open_page(backend.url("/pages/probe.html"))
    _, probe = backend.wait_report(lambda r: r.get("type") == "probe", after=mark)
    assert probe["read"] is False, probe
    # The request never reached the file server (it would log a 404 or serve the file).
    assert not [line for line in launcher.ours()[before:] if line.startswith("404:")]
    backend.close_page(page)


def test_a_window_system_close_request_closes_a_page_window(session, backend, screen):
    launcher = session.launcher
    [page_window] = screen.wait_windows(PAGE_TITLE, 1)
    [shell_window] = screen.wait_windows(r"^QOVA Velto$", 1)
    screen.screenshot(page_window, "page-window.png")
    screen.screenshot(shell_window, "shell-window.png")
    mark = backend.mark()
    screen.request_close(page_window)
    backend.wait_event("closed", after=mark, page_id=1)
    launcher.wait_line(r"close_page -> pid 1")
    screen.wait_windows(PAGE_TITLE, 0)
    assert snapshot(backend) == []


def test_closing_the_shell_window_ends_the_run_with_status_zero(session, backend, screen):
    launcher = session.launcher
    for n in range(3):
        backend.open_page(backend.url(f"/pages/a.html?last={n}"))
    [shell_window] = screen.wait_windows(r"^QOVA Velto$", 1)
    before = len(launcher.ours())
    screen.request_close(shell_window)
    assert launcher.wait_exit(timeout=30) == 0
    assert not [line for line in launcher.ours()[before:] if line.startswith("close_page")]
    assert launcher.stdout == b""
    assert launcher.engine_faults() == []
