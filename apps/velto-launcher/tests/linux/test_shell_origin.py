"""The shell view stays the shell: whatever tries to take it elsewhere (a link, a script, a new
window) is cancelled with one line, no foreign document loads in it, and the shell keeps
receiving the host's events."""

import re
import time

import pytest

from conftest import Launcher, page_html


@pytest.fixture(scope="module")
def run(screen, backend, tmp_path_factory):
    backend.reset()
    launcher = Launcher(tmp_path_factory.mktemp("shell"), ["--api", backend.base], screen.display)
    backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    yield launcher
    launcher.stop()


def shell_command(backend, **command):
    with backend.cond:
        backend.commands.append(command)


def still_the_shell(backend):
    """The shell that started still answers: it asks for the page list and sees the snapshot."""
    mark = backend.mark()
    backend.post({"cmd": "list_pages"})
    backend.wait_event("snapshot", after=mark, timeout=15)


@pytest.mark.parametrize("how", ["navigate", "click"])
@pytest.mark.parametrize("target", ["foreign", "data", "file", "look-alike"])
def test_navigations_away_from_the_shell_are_cancelled(run, backend, how, target):
    path = f"/shell-away/{how}-{target}.html"
    # Reports from anywhere it might load: it must never run.
    backend.pages[path] = page_html(
        "AWAY", "<script>fetch('/e2e/report',{method:'POST',body:JSON.stringify({type:'away'})});"
        "addEventListener('velto-page',e=>fetch('/e2e/report',{method:'POST',"
        "body:JSON.stringify({type:'away-event'})}))</script>")
    url = {
        "foreign": backend.url(path),
        "data": "data:text/html,<script>location.href='" + backend.url(path) + "'</script>",
        "file": "file:///etc/hostname",
        "look-alike": "velto://localhost.evil/",
    }[target]
    before = len(run.ours())
    mark = backend.mark()
    shell_command(backend, **{how: url})
    # The engine itself keeps a shell document from opening a local file: no navigation starts,
    # so there is nothing to cancel and no line.
    expected = [] if target == "file" else [f"shell view navigation cancelled: '{url}'"]
    if expected:
        run.wait_line(re.escape(expected[0]), after=before)
    still_the_shell(backend)
    # The shell still gets events; the foreign page was never even asked for.
    time.sleep(1)
    assert not [r for r in backend.reports[mark:] if r.get("type") in ("away", "away-event")]
    assert path not in [r.split("?", 1)[0] for r in backend.requests]
    cancelled = [l for l in run.ours()[before:] if l.startswith("shell view navigation cancelled")]
    assert cancelled == expected


def test_new_windows_from_the_shell_are_refused(run, backend):
    before = len(run.ours())
    url = backend.url("/pages/a.html")
    shell_command(backend, window_open=url)
    run.wait_line(re.escape(f"shell view new window refused: '{url}'"), after=before)
    still_the_shell(backend)
    assert not [l for l in run.ours()[before:] if l.startswith("open_page")]


def test_a_page_in_a_window_cannot_take_the_shell_view(run, backend):
    """A page can only ask for windows of its own; the shell is not among them."""
    before = len(run.ours())
    backend.pages["/shell-away/opener.html"] = page_html(
        "OPENER", "<script>window.open('velto://localhost/?api=http://evil.example')</script>")
    mark = backend.mark()
    backend.post({"cmd": "open_page", "url": backend.url("/shell-away/opener.html")})
    _, opened = backend.wait_event("open", after=mark)
    backend.wait_event("denied", after=mark, url="velto://localhost/?api=http://evil.example")
    still_the_shell(backend)
    assert not [l for l in run.ours()[before:] if l.startswith("shell view")]
    mark = backend.mark()
    backend.post({"cmd": "close_page", "page_id": opened["detail"]["page_id"]})
    backend.wait_event("closed", after=mark)
