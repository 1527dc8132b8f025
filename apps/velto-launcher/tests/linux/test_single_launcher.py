"""One launcher per user session: a second start with the same $XDG_RUNTIME_DIR hands its
launch to the running launcher and ends; what reaches the channel from elsewhere is refused."""

import re
import socket
import time

from conftest import Backend, Launcher, token_prefix, wait_until

HANDED = r"launch handed to the running launcher \(pid (\d+)\)"


def shell_windows(screen, launcher):
    """The shell windows on the display; the test's launchers are the only ones running."""
    assert launcher.proc.poll() is None
    return screen.windows(r"^QOVA Velto$")


def second_start(first, tmp_path, name, args, display):
    """A start sharing `first`'s user session (its runtime folder), with a home of its own."""
    return Launcher(tmp_path / name, args, display,
                    extra_env={"XDG_RUNTIME_DIR": str(first.xdg["XDG_RUNTIME_DIR"])})


def test_a_link_and_a_page_go_to_the_running_launcher(screen, backend, first, tmp_path):
    other = Backend()  # the API base the link names
    try:
        token = token_prefix() + "second-start-token"
        page = backend.url("/pages/a.html")
        after = len(first.ours())
        b = second_start(first, tmp_path, "b",
                         ["--open", page, f"qova-velto://launch?api={other.base}&token={token}"],
                         screen.display)
        try:
            assert b.wait_exit(timeout=15) == 0
        finally:
            b.stop()
        _, handed = b.wait_line(HANDED)
        assert int(handed.group(1)) == first.proc.pid
        assert b.ours()[-2].startswith("API base: "), b.ours()
        # The shell came back at the new start URL, on the API base the link named.
        _, hello = other.wait_report(lambda r: r.get("type") == "hello", timeout=30)
        assert hello["href"] == f"velto://localhost/?api={other.base}&token={token}"
        first.wait_line(re.escape(f"handed launch: shell loaded again with API base {other.base}"
                                  " (with a session token)"), after=after)
        captured, _ = first.wait_line(rf"captured pid \d+ {re.escape(page)} .*", after=after,
                                      timeout=60)
        # The capture's event line is written just after its own: the next step reads the lines
        # that follow, so this one must be in before they are counted.
        first.wait_line(re.escape("shell event -> load"), after=captured + 1)
        assert not [line for line in first.lines + b.lines if token in line]
        assert len(shell_windows(screen, first)) == 1

        # A start with nothing of its own only raises the shell: no page, no new start URL.
        after = len(first.ours())
        hellos = lambda: sum(1 for r in list(other.reports) if r.get("type") == "hello")
        before = hellos()
        c = second_start(first, tmp_path, "c", [], screen.display)
        try:
            assert c.wait_exit(timeout=15) == 0
        finally:
            c.stop()
        first.wait_line(re.escape("handed launch: shell window raised, 0 page(s) to open"), after=after)
        time.sleep(1.0)
        assert first.ours()[after:] == ["handed launch: shell window raised, 0 page(s) to open"]
        assert hellos() == before, "the shell was not loaded again"
        assert first.proc.poll() is None
    finally:
        other.server.shutdown()


def test_two_starts_at_once_end_as_one_launcher(screen, backend, tmp_path):
    backend.reset()
    runtime = tmp_path / "shared-runtime"
    runtime.mkdir(mode=0o700)
    env = {"XDG_RUNTIME_DIR": str(runtime)}
    one = Launcher(tmp_path / "one", ["--api", backend.base], screen.display, extra_env=env)
    two = Launcher(tmp_path / "two", ["--api", backend.base], screen.display, extra_env=env)
    try:
        # One of them ends with the handed line, naming the other.
        def ended():
            return [l for l in (one, two) if l.proc.poll() is not None]

        [gone] = wait_until(ended, 30, "one of the two starts to end")
        [kept] = [l for l in (one, two) if l is not gone]
        assert gone.wait_exit() == 0
        _, handed = gone.wait_line(HANDED)
        assert int(handed.group(1)) == kept.proc.pid
        time.sleep(1.0)
        assert kept.proc.poll() is None
    finally:
        one.stop()
        two.stop()


def test_a_killed_launcher_does_not_stop_the_next_start(screen, backend, first, tmp_path):
    first.proc.kill()
    first.proc.wait(timeout=10)
    folder = first.xdg["XDG_RUNTIME_DIR"] / "qova-velto"
    assert (folder / "launcher.sock").exists(), "the killed launcher left its socket behind"
    backend.reset()
    nxt = second_start(first, tmp_path, "next", ["--api", backend.base], screen.display)
    try:
        backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
        assert not [l for l in nxt.ours() if "handed" in l or "single-launcher" in l], nxt.ours()
        assert len(shell_windows(screen, nxt)) == 1
    finally:
        nxt.stop()


def test_without_a_runtime_folder_each_start_is_a_launcher_of_its_own(screen, backend, tmp_path):
    backend.reset()
    starts = [Launcher(tmp_path / name, ["--api", backend.base], screen.display,
                       extra_env={"XDG_RUNTIME_DIR": ""}) for name in ("x", "y")]
    try:
        wait_until(lambda: sum(1 for r in backend.reports if r.get("type") == "hello") >= 2, 90,
                   "both shells to load")
        for launcher in starts:
            assert launcher.proc.poll() is None
            assert not [l for l in launcher.ours() if "handed" in l], launcher.ours()
    finally:
        for launcher in starts:
            launcher.stop()


def send(path, data, shut=True):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(str(path))
        try:
            s.sendall(data)
            if shut:
                s.shutdown(socket.SHUT_WR)
        except (BrokenPipeError, ConnectionResetError):
            pass
        try:
            return s.recv(256)
        except (ConnectionResetError, socket.timeout):
            return b""


def test_bad_input_on_the_channel_gives_lines_only(screen, backend, first, tmp_path):
    path = first.xdg["XDG_RUNTIME_DIR"] / "qova-velto" / "launcher.sock"
    pid = first.proc.pid
    after = len(first.ours())
    cases = [
        (b"garbage\n[QOVA Velto] forged", "not a JSON object"),
        (b'{"api":"file:///etc/passwd"}', '"api" is not an http(s) URL'),
        (b'{"open":[1]}', '"open" holds something other than text'),
        (b'{"api":"https://x.example","token":"not-a-token\\nforged"}', '"token" is not a session token'),
    ]
    for data, reason in cases:
        assert send(path, data) == f"refused {pid}".encode()
        first.wait_line(re.escape(f"hand-over refused: {reason}"), after=after)
        time.sleep(0.25)  # keep under the rate limit
    time.sleep(1.0)
    # Oversized: the launcher stops reading past its limit and refuses.
    assert send(path, b'{"open":["' + b"a" * (70 * 1024) + b'"]}') == f"refused {pid}".encode()
    first.wait_line(re.escape("hand-over refused: more than 65536 bytes"), after=after)
    time.sleep(1.0)
    # A flood: a few are read, the rest answered busy (unread) with one line.
    replies = [send(path, b"{}") for _ in range(40)]
    first.wait_line(r"hand-over busy: more than 5 in a second .*", after=after)
    assert f"busy {pid}".encode() in replies, replies
    assert not [l for l in first.ours()[after:] if "forged" in l and not l.startswith("hand-over")]
    assert sum(1 for l in first.ours()[after:] if l.startswith("hand-over busy: more than 5")) <= 3
    time.sleep(1.1)
    # Still working: a page asked for by the shell opens.
    page_id = backend.open_page(backend.url("/pages/b.html"))
    assert page_id >= 1
    assert first.proc.poll() is None
    assert len(shell_windows(screen, first)) == 1
