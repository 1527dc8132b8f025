"""A start that only hands its launch over is a small program: neither its executable nor the
start itself maps GTK, WebKitGTK or their libraries; only a start that becomes the launcher opens
the window module beside the executable, and a start without a usable one stops with one line."""

import fcntl
import json
import os
import pathlib
import re
import socket
import struct
import subprocess

import pytest

from conftest import WINDOW_MODULE, Launcher, build_window_module

# The families of shared objects the window shell brings in.
GUI_LIBRARY = re.compile(
    r"lib(gtk|gdk|webkit|javascriptcore|glib|gobject|gio|gmodule|soup|cairo|pango|harfbuzz|"
    r"epoxy|gst|X11|xcb|wayland|EGL|GL)[-_.0-9a-zA-Z]*\.so")
# What a small C++ program needs, and the sanitizers' runtimes of a sanitizer build.
RUNTIME_LIBRARY = re.compile(r"(ld-linux-x86-64|lib(c|m|stdc\+\+|gcc_s|asan|ubsan|lsan))\.so[.0-9]*")
FATAL_STATUS = 3


class HeldChannel:
    """The user session's launcher channel held by the test, as a running launcher holds it: the
    lock taken, the socket listening. A start that connects waits for the test's answer, so the
    test can look at the start while it hands over."""

    def __init__(self, runtime):
        folder = pathlib.Path(runtime) / "qova-velto"
        folder.mkdir(parents=True, mode=0o700)
        self.lock = open(folder / "launcher.lock", "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(str(folder / "launcher.sock"))
        self.listener.listen(4)
        self.listener.settimeout(30)

    def accept(self):
        """The connection, the peer's pid and its whole message (it ends its side when sent)."""
        connection, _ = self.listener.accept()
        connection.settimeout(30)
        pid, _, _ = struct.unpack("3i", connection.getsockopt(
            socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))
        message = b""
        while chunk := connection.recv(4096):
            message += chunk
        return connection, pid, message

    def close(self):
        self.listener.close()
        self.lock.close()


def mapped_objects(pid):
    """The files of the shared objects mapped into process `pid`."""
    paths = set()
    for line in pathlib.Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and ".so" in fields[5]:
            paths.add(fields[5])
    return sorted(paths)


def needed(binary):
    """The DT_NEEDED entries of an ELF file."""
    out = subprocess.run(["readelf", "-d", str(binary)], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", out)


def test_the_executable_needs_only_the_runtimes_and_the_module_holds_the_window_shell():
    exe = pathlib.Path(os.environ["VELTO_E2E_LAUNCHER"])
    ours = needed(exe)
    assert ours and all(RUNTIME_LIBRARY.fullmatch(name) for name in ours), ours
    module = needed(build_window_module())
    assert "libgtk-4.so.1" in module and "libwebkitgtk-6.0.so.4" in module, module


def test_a_start_that_hands_over_maps_no_gui_library(screen, tmp_path):
    channel = HeldChannel(tmp_path / "runtime")
    page = "https://example.com/handed"
    try:
        # A display is there: the start could open one, and must not.
        start = Launcher(tmp_path, ["--open", page], screen.display)
        try:
            connection, pid, message = channel.accept()
            with connection:
                # The start waits for the answer now, past every start-up step before it.
                assert pid == start.proc.pid
                objects = mapped_objects(pid)
                connection.sendall(f"accepted {os.getpid()}".encode())
            assert start.wait_exit(timeout=20) == 0
        finally:
            start.stop()
    finally:
        channel.close()
    assert json.loads(message) == {"open": [page]}
    assert not [path for path in objects if GUI_LIBRARY.search(os.path.basename(path))], objects
    assert any("libc.so" in path for path in objects), objects  # the maps were read whole
    assert not any(path.endswith(WINDOW_MODULE) for path in objects), objects
    ours = start.ours()
    assert ours[1].startswith("Web root: ") and ours[2].startswith("API base: "), ours
    assert ours[3:] == [f"launch handed to the running launcher (pid {os.getpid()})"], ours


@pytest.mark.parametrize("module, reason", [
    (None, re.escape(WINDOW_MODULE) + ": cannot open shared object file: No such file or directory"),
    # A loadable shared object that is not the window module.
    (lambda: pathlib.Path("/lib/x86_64-linux-gnu/libm.so.6"),
     r".*/" + re.escape(WINDOW_MODULE) + r" is not this launcher's window module \(.*\)"),
], ids=["missing", "foreign"])
def test_a_start_that_becomes_the_launcher_without_its_module_stops_with_one_line(
        screen, tmp_path, module, reason):
    start = Launcher(tmp_path, [], screen.display, window_module=module)
    try:
        assert start.wait_exit(timeout=30) == FATAL_STATUS
    finally:
        start.stop()
    assert start.ours()[-1].startswith("API base: "), start.ours()
    fatal = start.lines[-1]
    assert re.fullmatch(r"Failed to create window: .*" + reason, fatal), start.lines
    assert start.stdout == b""
