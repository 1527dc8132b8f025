"""The launcher under broken surroundings: a session folder it cannot write, a token file that
is a folder, a full disk, an unreadable or read-only mimeapps.list, its web root deleted while
it runs, and a page whose web process is killed (it is reloaded)."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "stress"))
import hardening  # noqa: E402
from conftest import token_prefix  # noqa: E402

pytestmark = hardening.only_when_asked


def good_token(name):
    return token_prefix() + name


def data_home(tmp):
    return pathlib.Path(tmp) / "home/.local/share"


def session_file(tmp):
    return data_home(tmp) / "qova-velto/session.token"


def start(backend, tmp, display, args, extra_env=None):
    backend.reset()
    launcher = hardening.start(tmp, ["--api", backend.base, *args], display, extra_env)
    hello = hardening.wait_hello(backend)
    return launcher, hello


def same_home(launcher):
    """Environment that points a second run at the first run's home and XDG folders."""
    return {"HOME": str(launcher.home), **{k: str(v) for k, v in launcher.xdg.items()}}


def need_permissions_to_bind(path):
    if os.access(path, os.W_OK):
        pytest.skip("file permissions do not bind this process (run through ctest, which drops "
                    "CAP_DAC_OVERRIDE for root)")


@pytest.fixture
def tmpfs(tmp_path):
    """Mounts a tmpfs of the given size at a path, and unmounts it afterwards."""
    mounted = []

    def mount(path, size):
        path.mkdir(parents=True, exist_ok=True)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs",
                                 str(path)], capture_output=True, text=True)
        if result.returncode != 0:
            pytest.skip(f"cannot mount a tmpfs here: {result.stderr.strip()}")
        mounted.append(path)

    yield mount
    for path in reversed(mounted):
        subprocess.run(["umount", "-l", str(path)], check=False)


@pytest.mark.parametrize("locked", ["session folder", "data folder"])
def test_unwritable_session_folder_keeps_the_stored_token(screen, backend, tmp_path, locked):
    folder = session_file(tmp_path).parent
    folder.mkdir(parents=True)
    stored = good_token("stored-before")
    if locked == "session folder":
        session_file(tmp_path).write_text(stored)
        os.chmod(folder, 0o500)
        expected = r"could not store launch token: Permission denied \(os error 13\)"
    else:
        folder.rmdir()
        os.chmod(data_home(tmp_path), 0o500)
        expected = r"could not create session dir: .*Permission denied \(os error 13\)"
    need_permissions_to_bind(folder if folder.exists() else data_home(tmp_path))
    token = good_token("launch-new")
    try:
        launcher, hello = start(backend, tmp_path, screen.display, ["--token", token])
        try:
            launcher.wait_line(expected)
            assert hello["href"].endswith(f"&token={token}")
        finally:
            launcher.stop()
    finally:
        os.chmod(data_home(tmp_path), 0o700)
        if folder.exists():
            os.chmod(folder, 0o700)
    if locked == "session folder":
        assert session_file(tmp_path).read_text() == stored
        assert sorted(p.name for p in folder.iterdir()) == ["session.token"]


def test_token_file_that_is_a_folder(screen, backend, tmp_path):
    session_file(tmp_path).mkdir(parents=True)
    (session_file(tmp_path) / "keep").write_text("x")
    token = good_token("launch-dir")
    launcher, hello = start(backend, tmp_path, screen.display, ["--token", token])
    try:
        launcher.wait_line(r"could not store launch token: Is a directory \(os error 21\)")
        assert hello["href"].endswith(f"&token={token}")
    finally:
        launcher.stop()
    assert (session_file(tmp_path) / "keep").read_text() == "x"
    assert sorted(p.name for p in session_file(tmp_path).parent.iterdir()) == ["session.token"]

    # A direct start cannot read it: no token, and no token line.
    launcher, hello = start(backend, tmp_path / "again", screen.display, [], same_home(launcher))
    launcher.stop()
    assert "token=" not in hello["href"]
    assert not [line for line in launcher.ours()
                if line.startswith(("Session token loaded", "Ignoring "))]


def test_full_disk_leaves_the_stored_token_whole(screen, backend, tmp_path, tmpfs):
    folder = session_file(tmp_path).parent
    tmpfs(folder, "64k")
    stored = good_token("stored-before-full")
    session_file(tmp_path).write_text(stored)
    with open(folder / "filler", "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"\0" * 4096)
        except OSError:
            pass
    token = good_token("launch-on-full-disk")
    launcher, hello = start(backend, tmp_path, screen.display, ["--token", token])
    try:
        launcher.wait_line(r"could not store launch token: No space left on device \(os error 28\)")
        assert hello["href"].endswith(f"&token={token}")
    finally:
        launcher.stop()
    assert session_file(tmp_path).read_text() == stored
    assert sorted(p.name for p in folder.iterdir()) == ["filler", "session.token"]

    # A later direct start still finds the token stored before.
    launcher, hello = start(backend, tmp_path / "again", screen.display, [], same_home(launcher))
    launcher.stop()
    assert hello["href"].endswith(f"&token={stored}")


@pytest.mark.parametrize("mode", [0o000, 0o444])
def test_mimeapps_list_it_may_not_change(screen, backend, tmp_path, mode):
    config = tmp_path / "home/.config"
    config.mkdir(parents=True)
    mimeapps = config / "mimeapps.list"
    original = "[Default Applications]\ntext/html=firefox.desktop\n"
    mimeapps.write_text(original)
    os.chmod(mimeapps, mode)
    need_permissions_to_bind(mimeapps)
    try:
        launcher, hello = start(backend, tmp_path, screen.display, [])
        try:
            failed, _ = launcher.wait_line(r"protocol registration failed: .*mimeapps\.list.*")
            web_root, _ = launcher.wait_line(r"Web root: .*")
            assert failed < web_root
            assert hello["href"].startswith("velto://localhost/?api=")
        finally:
            launcher.stop()
    finally:
        os.chmod(mimeapps, 0o600)
    assert mimeapps.read_text() == original
    assert mimeapps.stat().st_mode & 0o777 == 0o600  # as this test left it: untouched since
    # Nothing written beside it. The engine's network process may make GLib's settings folder
    # (empty: it keeps no setting of ours), which is no file of the launcher's.
    assert sorted(str(p.relative_to(config)) for p in config.rglob("*") if not p.is_dir()) == [
        "mimeapps.list"
    ]


def test_web_root_deleted_while_running(screen, backend, tmp_path):
    launcher, _ = start(backend, tmp_path, screen.display, [])
    try:
        assert hardening.shell_fetch(backend, "index.html")["status"] == 200
        shutil.rmtree(launcher.web_root)
        before = len(launcher.ours())
        for path in ["index.html", "missing.js", "sub/"]:
            report = hardening.shell_fetch(backend, path)
            assert (report.get("status"), report.get("body")) == (404, "Not Found"), report
        launcher.wait_line(re.escape(f"404: {os.path.realpath(launcher.web_root)}/index.html"),
                           after=before)
        assert hardening.snapshot(backend) == []
        assert launcher.proc.poll() is None
    finally:
        launcher.stop()


def test_killed_page_web_process_leaves_the_rest_working(screen, backend, tmp_path):
    backend.pages["/hardening/tick.html"] = (
        "<!doctype html><html><head><title>TICK</title></head><body>tick<script>"
        "setTimeout(()=>{const n=+(new URLSearchParams(location.search).get('n')||0);"
        "location.search='?n='+(n+1)},1000)</script></body></html>")
    launcher, _ = start(backend, tmp_path, screen.display, [])
    pid = launcher.proc.pid
    try:
        tick = hardening.open_page(backend, backend.url("/hardening/tick.html"))
        before = hardening.web_processes(pid)
        mark = backend.mark()
        victim_url = backend.url("/pages/b.html")
        victim = hardening.open_page(backend, victim_url)
        hardening.wait_event(backend, "load", mark, page_id=victim)
        [victim_process] = hardening.web_processes(pid) - before
        lines_before = len(launcher.ours())

        mark = backend.mark()
        os.kill(victim_process, signal.SIGKILL)
        hardening.wait_until(lambda: victim_process not in hardening.web_processes(pid), 10,
                             "the killed web process to go")
        # Named, reloaded and captured again.
        launcher.wait_line(re.escape(f"page {victim} web process failed (crashed): reloading"),
                           after=lines_before)
        hardening.wait_event(backend, "load", mark, timeout=30, page_id=victim, url=victim_url)
        mark = backend.mark()
        # The launcher and the shell still answer, the other page still loads and is captured,
        # and a new page opens and loads.
        assert launcher.proc.poll() is None
        pages = hardening.snapshot(backend)
        assert [p for p, _ in pages] == sorted([tick, victim])
        hardening.wait_event(backend, "load", mark, timeout=30, page_id=tick)
        fresh = hardening.open_page(backend, backend.url("/pages/a.html"))
        hardening.wait_event(backend, "load", mark, timeout=30, page_id=fresh)

        # Windows are numbered in the order they were made: the killed page's is the second.
        windows = sorted(screen.wait_windows(r"^127\.0\.0\.1:[0-9]+ - QOVA Velto$", 3))
        shot = screen.screenshot(windows[1], "killed-web-process.png")
        hardening.record_figure(
            "killed web process",
            f"page {victim} reloaded; launcher lines after the kill: "
            f"{launcher.ours()[lines_before:][:6]}; screenshot {shot}")
        # The affected page can still be closed like any other.
        hardening.close_page(backend, victim)
        assert launcher.proc.poll() is None
    finally:
        launcher.stop()
