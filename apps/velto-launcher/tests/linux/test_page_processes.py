"""A page's web process: a page whose process is killed is named, reloaded once and captured
again, and left as it is when it dies again within a minute; a page closed while its script
loops takes its process with it."""

import pathlib
import re
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "stress"))
from conftest import Launcher, page_html, wait_until  # noqa: E402
from hardening import kill_web_process, new_web_process, web_processes  # noqa: E402


@pytest.fixture
def run(screen, backend, tmp_path):
    backend.reset()
    launcher = Launcher(tmp_path, ["--api", backend.base], screen.display)
    backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    yield launcher
    launcher.stop()


def open_in_new_process(launcher, backend, url):
    """Opens `url` and waits for its load; the page id and the one web process it added."""
    before = web_processes(launcher.proc.pid)
    mark = backend.mark()
    page = backend.open_page(url)
    backend.wait_event("load", after=mark, page_id=page)
    return page, before, new_web_process(launcher, before)


def test_a_killed_page_is_reloaded_once_and_left_after_a_second_death(run, backend):
    url = backend.url("/pages/a.html")
    page, before, first = open_in_new_process(run, backend, url)

    lines = len(run.ours())
    mark = backend.mark()
    kill_web_process(run, first)
    run.wait_line(re.escape(f"page {page} web process failed (crashed): reloading"), after=lines)
    # A new load, a new capture, in a process of its own.
    _, reloaded = backend.wait_event("load", after=mark, page_id=page)
    assert reloaded["detail"]["url"] == url and "page a" in reloaded["detail"]["html"]
    second = new_web_process(run, before)
    assert second != first

    lines = len(run.ours())
    mark = backend.mark()
    kill_web_process(run, second)
    run.wait_line(re.escape(f"page {page} web process failed (crashed): left as it is"), after=lines)
    time.sleep(3)
    assert [e for e in backend.events(mark) if e["kind"] == "load"] == []
    assert web_processes(run.proc.pid) - before == set()
    # Still registered, and closed like any other page.
    mark = backend.mark()
    backend.post({"cmd": "list_pages"})
    _, listed = backend.wait_event("snapshot", after=mark)
    assert listed["detail"]["pages"] == [{"page_id": page, "url": url}]
    backend.post({"cmd": "close_page", "page_id": page})
    backend.wait_event("closed", after=mark, page_id=page)


def test_closing_a_page_whose_script_loops_ends_its_process(run, backend):
    backend.pages["/proc/loop.html"] = page_html(
        "LOOP", "<script>setTimeout(()=>{for(;;){}},1500)</script>")
    page, _, looping = open_in_new_process(run, backend, backend.url("/proc/loop.html"))

    def busy():
        fields = pathlib.Path(f"/proc/{looping}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # user + system clock ticks

    start = busy()
    wait_until(lambda: busy() - start > 50, 20, "the page's script to spin")
    mark = backend.mark()
    backend.post({"cmd": "close_page", "page_id": page})
    backend.wait_event("closed", after=mark, page_id=page)
    wait_until(lambda: looping not in web_processes(run.proc.pid), 5,
               "the looping page's process to end")
    # The launcher goes on.
    backend.post({"cmd": "list_pages"})
    backend.wait_event("snapshot", after=mark)
