"""When an engine process dies or hangs: a killed shell is loaded again at its start URL and
still knows the open pages, once a minute; a busy page is named, not reloaded; a page that moves
on right after its load is never captured as the next document."""

import os
import pathlib
import re
import subprocess
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "stress"))
from conftest import Launcher, page_html  # noqa: E402
from hardening import kill_web_process, new_web_process, web_processes  # noqa: E402


def start(screen, backend, tmp_path, args=(), web=None):
    backend.reset()
    extra = {"VELTO_TITLE_LOG": "1"}
    launcher = (Launcher(tmp_path, ["--api", backend.base, *args], screen.display, extra, web=web)
                if web else Launcher(tmp_path, ["--api", backend.base, *args], screen.display, extra))
    return launcher


@pytest.fixture
def run(screen, backend, tmp_path):
    launcher = start(screen, backend, tmp_path)
    backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    yield launcher
    launcher.stop()


def test_a_killed_shell_comes_back_and_still_lists_the_open_pages(run, backend):
    shell = new_web_process(run, what="the shell's web process")
    url = backend.url("/pages/a.html")
    mark = backend.mark()
    page = backend.open_page(url)
    backend.wait_event("load", after=mark, page_id=page)
    [page_process] = web_processes(run.proc.pid) - {shell}

    lines = len(run.ours())
    mark = backend.mark()
    kill_web_process(run, shell)
    failed, _ = run.wait_line(re.escape("shell web process failed (crashed): reloading"), after=lines)
    # The shell document starts again at its start URL (its title line, its hello)...
    run.wait_line(re.escape("title: e2e shell"), after=failed)
    _, hello = backend.wait_report(lambda r: r.get("type") == "hello", after=mark, timeout=60)
    assert hello["href"] == f"velto://localhost/?api={backend.base}"
    # ...and handles messages again: the page window, its id and URL are still there.
    mark = backend.mark()
    backend.post({"cmd": "list_pages"})
    _, listed = backend.wait_event("snapshot", after=mark)
    assert listed["detail"]["pages"] == [{"page_id": page, "url": url}]
    revived = new_web_process(run, {page_process})

    # A page's own recovery still works beside it, and reaches the new shell document.
    lines = len(run.ours())
    mark = backend.mark()
    kill_web_process(run, page_process)
    run.wait_line(re.escape(f"page {page} web process failed (crashed): reloading"), after=lines)
    _, reloaded = backend.wait_event("load", after=mark, page_id=page)
    assert "page a" in reloaded["detail"]["html"]

    # A second end within the minute leaves the shell as it is: no reload loop.
    lines = len(run.ours())
    kill_web_process(run, revived)
    run.wait_line(re.escape("shell web process failed (crashed): left as it is"), after=lines)
    time.sleep(2)
    # (The engine empties the dead document's title; the shell's own title never comes back.)
    assert "title: e2e shell" not in run.ours()[lines:]
    assert run.proc.poll() is None


def oldest(processes):
    def started(pid):
        return int(pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])

    return min(processes, key=started)


def test_the_shipped_shell_rebuilds_its_page_list_after_recovery(screen, backend, tmp_path):
    shell_files = pathlib.Path(os.environ["VELTO_E2E_SOURCE"]) / "crates/velto-shell/web"
    url = backend.url("/pages/a.html")
    launcher = start(screen, backend, tmp_path, ["--open", url], web=shell_files)
    try:
        launcher.wait_line(re.escape(f"captured pid 1 {url} (") + r"\d+ bytes\)", timeout=90)
        shell = oldest(web_processes(launcher.proc.pid))  # the shell's, started before the page's
        lines = len(launcher.ours())
        kill_web_process(launcher, shell)
        failed, _ = launcher.wait_line(
            re.escape("shell web process failed (crashed): reloading"), after=lines)
        # The new shell document asks for the pages on its own, and is told of the one open.
        launcher.wait_line(re.escape("list_pages -> 1 window(s)"), after=failed, timeout=60)
        launcher.wait_line(re.escape("shell event -> snapshot"), after=failed)
        time.sleep(2)  # let it render what it was told
        [window] = screen.wait_windows(r"^QOVA Velto$", 1)
        screen.screenshot(window, "shell-after-recovery.png")
    finally:
        launcher.stop()


def test_a_busy_page_is_named_while_it_hangs_and_not_reloaded(run, backend, screen):
    backend.pages["/proc/busy.html"] = page_html(
        "BUSY", "<p>BUSY</p><script>setTimeout(()=>{const end=Date.now()+12000;"
        "while(Date.now()<end){}},500)</script>")
    url = backend.url("/proc/busy.html")
    mark = backend.mark()
    page = backend.open_page(url)
    backend.wait_event("load", after=mark, page_id=page)
    lines = first_line = len(run.ours())
    [window] = screen.wait_windows(r"127\.0\.0\.1", 1)
    # The engine checks a page's process when it has input for it: while the script spins, and
    # again once it is done, which is when the engine finds it answering.
    for line in ("not responding", "responding again"):
        wanted = f"page {page} web process {line}"
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and wanted not in run.ours()[lines:]:
            screen_input(screen, window)
            time.sleep(0.5)
        lines, _ = run.wait_line(re.escape(wanted), after=lines, timeout=5)
    # Named, not reloaded: no new load, no new capture.
    later = run.ours()[first_line:]
    assert not [line for line in later if "web process failed" in line or "captured" in line], later
    assert len([e for e in backend.events(mark) if e["kind"] == "load"]) == 1


def screen_input(screen, window):
    """A click and a key press in `window`, raised and focused first (there is no window
    manager): input the engine waits on the page's process to take."""
    for command in (["windowraise", str(window)], ["windowfocus", str(window)],
                    ["mousemove", "--window", str(window), "300", "300"], ["mousedown", "1"],
                    ["mouseup", "1"], ["key", "Return"]):
        subprocess.run(["xdotool", *command], env=screen.env, timeout=10, check=False,
                       capture_output=True)


def test_a_page_that_moves_on_right_after_its_load_is_not_captured_as_the_next(run, backend):
    # The next document is served at once, so it may be current before the first one's
    # markup is read.
    backend.pages["/nav/first.html"] = page_html(
        "FIRST", "<p>FIRST-DOC</p><script>addEventListener('load',()=>"
        "location.replace('/nav/second.html'))</script>")
    backend.pages["/nav/second.html"] = page_html("SECOND", "<p>SECOND-DOC</p>")
    first, second = backend.url("/nav/first.html"), backend.url("/nav/second.html")
    for _ in range(3):
        mark = backend.mark()
        page = backend.open_page(first)
        _, loaded = backend.wait_event("load", after=mark, page_id=page, url=second)
        assert "SECOND-DOC" in loaded["detail"]["html"]
        for event in backend.events(mark):
            if event["kind"] == "load" and event["url"] == first:
                # A capture of the first address holds the first document, or nothing.
                assert "SECOND-DOC" not in event["html"], event
        backend.close_page(page)
    dropped = [line for line in run.ours() if line.startswith("capture dropped")]
    assert all(re.fullmatch(r"capture dropped page \d+: the document was replaced before its "
                            r"markup was read", line) for line in dropped), dropped
