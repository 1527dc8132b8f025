"""The launch channel against the user's own processes: a runtime folder that is not private, a
planted lock, a sender that trickles, a message naming thousands of pages, a flood of
hand-overs; and the token, which must not stay readable in the process list."""

import fcntl
import os
import pathlib
import re
import select
import socket
import subprocess
import threading
import time
import urllib.parse

import pytest

from conftest import Launcher, token_prefix, wait_until
from test_single_launcher import HANDED, second_start, send

NOBODY = 65534
OWN_LAUNCHER = r"no single-launcher channel \((.*)\): this start is a launcher of its own"


def hellos(backend):
    return [r for r in list(backend.reports) if r.get("type") == "hello"]


def shared_runtime(tmp_path, name="shared-runtime"):
    runtime = tmp_path / name
    runtime.mkdir(mode=0o700)
    os.chmod(runtime, 0o700)
    return runtime


def start_in(tmp_path, name, runtime, args, display):
    return Launcher(tmp_path / name, args, display, extra_env={"XDG_RUNTIME_DIR": str(runtime)})


def hands_over_to(launcher, tmp_path, name, display, runtime=None):
    """A second start in `launcher`'s runtime folder (or `runtime`) ends at once, handing over
    to it."""
    if runtime is None:
        b = second_start(launcher, tmp_path, name, [], display)
    else:
        b = start_in(tmp_path, name, runtime, [], display)
    try:
        assert b.wait_exit(timeout=30) == 0, b.ours()
    finally:
        b.stop()
    _, handed = b.wait_line(HANDED)
    assert int(handed.group(1)) == launcher.proc.pid


@pytest.mark.parametrize("fault", ["another owner", "open to all"])
def test_a_runtime_folder_that_is_not_private_is_not_used(screen, backend, tmp_path, fault):
    runtime = shared_runtime(tmp_path)
    if fault == "another owner":
        if os.geteuid() != 0:
            pytest.skip("handing a folder to another owner needs root")
        os.chown(runtime, NOBODY, NOBODY)
        reason = f"{runtime} belongs to another user (uid {NOBODY})"
    else:
        os.chmod(runtime, 0o777)
        reason = f"{runtime} is open to others (mode 0777)"
    backend.reset()
    a = start_in(tmp_path, "a", runtime, ["--api", backend.base], screen.display)
    try:
        # The start goes on as a launcher of its own, and leaves the folder as it found it.
        backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
        _, own = a.wait_line(OWN_LAUNCHER, timeout=5)
        assert own.group(1) == reason
        assert a.proc.poll() is None
        assert not (runtime / "qova-velto").exists()
    finally:
        a.stop()


@pytest.mark.skipif(os.geteuid() != 0, reason="files of another owner need root")
def test_a_folder_found_open_is_closed_and_emptied_of_others_files(screen, backend, tmp_path):
    runtime = shared_runtime(tmp_path)
    folder = runtime / "qova-velto"
    folder.mkdir()
    os.chmod(folder, 0o777)
    # Someone else's socket name and lock, and a file of ours.
    for name in ("launcher.sock", "launcher.lock", "planted"):
        (folder / name).write_text("theirs")
        os.chown(folder / name, NOBODY, NOBODY)
    (folder / "mine").write_text("ours")
    backend.reset()
    a = start_in(tmp_path, "a", runtime, ["--api", backend.base], screen.display)
    try:
        backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
        assert oct(folder.stat().st_mode & 0o777) == oct(0o700)
        assert not (folder / "planted").exists()
        assert (folder / "mine").read_text() == "ours"
        for name in ("launcher.sock", "launcher.lock"):
            assert (folder / name).lstat().st_uid == os.geteuid(), name
        assert not [l for l in a.ours() if re.fullmatch(OWN_LAUNCHER, l)], a.ours()
        hands_over_to(a, tmp_path, "b", screen.display, runtime)
    finally:
        a.stop()


@pytest.mark.parametrize("planted", ["symbolic link", "hard link"])
def test_a_planted_lock_is_replaced_not_followed(screen, backend, tmp_path, planted):
    runtime = shared_runtime(tmp_path)
    folder = runtime / "qova-velto"
    folder.mkdir(mode=0o700)
    target = tmp_path / "target"
    target.write_text("keep me")
    lock = folder / "launcher.lock"
    if planted == "symbolic link":
        lock.symlink_to(target)
    else:
        os.link(target, lock)
    # Whoever planted it holds the file it names locked: a launcher locking that file would
    # wait for them for ever.
    with open(target, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        backend.reset()
        a = start_in(tmp_path, "a", runtime, ["--api", backend.base], screen.display)
        try:
            backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
            assert not [l for l in a.ours() if re.fullmatch(OWN_LAUNCHER, l)], a.ours()
            hands_over_to(a, tmp_path, "b", screen.display, runtime)
            assert target.read_text() == "keep me"
            assert target.stat().st_nlink == 1
            assert not lock.is_symlink() and lock.stat().st_ino != target.stat().st_ino
        finally:
            a.stop()


def test_a_trickling_sender_does_not_hold_the_channel(screen, backend, first, tmp_path):
    path = first.xdg["XDG_RUNTIME_DIR"] / "qova-velto" / "launcher.sock"
    after = len(first.ours())
    stop = threading.Event()
    drops = []

    def trickle():
        # A byte at a time, never the end; when the launcher drops it, it comes back, so that
        # one such sender is always connected.
        while not stop.is_set():
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as slow:
                slow.connect(str(path))
                try:
                    for byte in b'{"open":[' + b'"https://a.example",' * 2000:
                        slow.send(bytes([byte]))
                        readable, _, _ = select.select([slow], [], [], 0.02)
                        if readable and slow.recv(256) == b"":
                            drops.append(time.monotonic())
                            break
                        if stop.is_set():
                            return
                except OSError:
                    drops.append(time.monotonic())

    trickler = threading.Thread(target=trickle, daemon=True)
    trickler.start()
    try:
        # A real start meanwhile is answered at once.
        hands_over_to(first, tmp_path, "b", screen.display)
        # And each trickling sender is dropped at its deadline, with a line.
        wait_until(lambda: len(drops) >= 2, 30, "the launcher to drop the trickling senders")
        first.wait_line(r"hand-over dropped: the sender did not finish within 1000 ms .*",
                        after=after)
        assert first.proc.poll() is None
    finally:
        stop.set()
        trickler.join(timeout=10)


@pytest.mark.parametrize("holder", ["never accepts", "answers a byte at a time"])
def test_a_channel_holder_that_never_answers_does_not_hold_a_start(screen, backend, tmp_path,
                                                                    holder):
    """Something of the user's holds the lock and the socket's name: the start waits for it no
    longer than its one deadline, however the holder behaves, then is a launcher of its own."""
    runtime = shared_runtime(tmp_path)
    folder = runtime / "qova-velto"
    folder.mkdir(mode=0o700)
    stop = threading.Event()
    with open(folder / "launcher.lock", "wb") as lock, \
            socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as server:
        fcntl.flock(lock, fcntl.LOCK_EX)
        server.bind(str(folder / "launcher.sock"))
        server.listen(0)
        queued = []
        thread = None
        if holder == "never accepts":
            # Its backlog full: a blocking connect would wait for ever.
            while True:
                client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                client.setblocking(False)
                try:
                    client.connect(str(folder / "launcher.sock"))
                except BlockingIOError:
                    client.close()
                    break
                queued.append(client)
        else:
            def answer_slowly():
                peer, _ = server.accept()
                with peer:
                    try:
                        while peer.recv(4096):
                            pass
                        while not stop.wait(0.05):
                            peer.send(b"a")
                    except OSError:
                        pass  # the start gave up and closed its end

            thread = threading.Thread(target=answer_slowly, daemon=True)
            thread.start()
        backend.reset()
        a = start_in(tmp_path, "a", runtime, ["--api", backend.base], screen.display)
        try:
            _, own = a.wait_line(OWN_LAUNCHER, timeout=30)
            assert own.group(1) == "the running launcher did not answer within 2000 ms"
            backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
        finally:
            stop.set()
            a.stop()
            for client in queued:
                client.close()
            if thread is not None:
                thread.join(timeout=10)


def test_a_message_naming_thousands_of_pages_is_one_refusal(screen, backend, first, tmp_path):
    path = first.xdg["XDG_RUNTIME_DIR"] / "qova-velto" / "launcher.sock"
    pid = first.proc.pid
    message = b'{"open":[' + b",".join([b'""'] * 20000) + b"]}"
    assert len(message) < 64 * 1024
    after = len(first.ours())
    assert send(path, message) == f"refused {pid}".encode()
    first.wait_line(re.escape("hand-over refused: more than 16 pages"), after=after)
    # Anything the message had set off would be handled before a later start's launch.
    hands_over_to(first, tmp_path, "b", screen.display)
    first.wait_line(re.escape("handed launch: shell window raised, 0 page(s) to open"), after=after)
    assert first.ours()[after:] == ["hand-over refused: more than 16 pages",
                                    "handed launch: shell window raised, 0 page(s) to open"]


def test_a_flood_of_hand_overs_does_not_make_a_real_start_fail(screen, backend, first, tmp_path):
    path = first.xdg["XDG_RUNTIME_DIR"] / "qova-velto" / "launcher.sock"
    pid = first.proc.pid
    page = backend.url("/pages/a.html")
    after = len(first.ours())
    replies = []
    started = threading.Event()
    b_ref = []

    def flood():
        # Fifty, and the last ten of them after the real start has reached its hand-over (its
        # API-base line comes just before), so that it meets the flood.
        started.wait(30)
        tail = None
        while len(replies) < 50 or tail is None or len(replies) < tail + 10:
            replies.append(send(path, b"{}"))
            if tail is None and b_ref and [l for l in b_ref[0].ours() if l.startswith("API base: ")]:
                tail = len(replies)
            if len(replies) > 5000:
                break

    flooder = threading.Thread(target=flood, daemon=True)
    flooder.start()
    b = second_start(first, tmp_path, "b", ["--open", page], screen.display)
    b_ref.append(b)
    started.set()
    try:
        status = b.wait_exit(timeout=30)
        flooder.join(timeout=30)
        assert status == 0, b.ours()
        _, handed = b.wait_line(HANDED)
        assert int(handed.group(1)) == pid
        assert f"busy {pid}".encode() in replies, "the flood never met the budget"
        first.wait_line(r"hand-over busy: more than 5 in a second .*", after=after)
        first.wait_line(re.escape("handed launch: shell window raised, 1 page(s) to open"),
                        after=after)
        first.wait_line(rf"captured pid \d+ {re.escape(page)} .*", after=after, timeout=60)
    finally:
        b.stop()


def test_the_token_is_not_left_in_the_process_list(screen, backend, tmp_path):
    backend.reset()
    token = token_prefix() + "cmdline-secret-1"
    flag_token = token_prefix() + "flag-secret-22"
    encoded = urllib.parse.quote(token, safe="").replace("-", "%2D")
    link = f"qova-velto://launch?api={urllib.parse.quote(backend.base, safe='')}&token={encoded}"
    args = [f"--token={flag_token}", link]
    a = Launcher(tmp_path / "a", args, screen.display)
    try:
        # The link's token reached the shell.
        _, hello = backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
        assert hello["href"] == f"velto://localhost/?api={backend.base}&token={token}"
        cmdline = pathlib.Path(f"/proc/{a.proc.pid}/cmdline").read_bytes()
        shown = subprocess.run(["ps", "-o", "args=", "-p", str(a.proc.pid)], capture_output=True,
                               text=True, check=True, timeout=10).stdout
        for secret in (token, encoded, flag_token, "cmdline-secret", "flag-secret"):
            assert secret.encode() not in cmdline, (secret, cmdline)
            assert secret not in shown, (secret, shown)
        # Every argument keeps its length; only the secrets' bytes are blanked.
        parts = cmdline.split(b"\0")[:-1]
        assert [len(p) for p in parts[1:]] == [len(x.encode()) for x in args]
        assert parts[1] == b"--token=" + b"*" * len(flag_token)
        assert parts[2] == link.replace(encoded, "*" * len(encoded)).encode()
    finally:
        a.stop()
