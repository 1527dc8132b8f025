"""The launcher's standard error carries its own lines only: the toolkit's messages from its
process arrive as prefixed single lines, and a run in a desktop session writes nothing else."""

import os
import pathlib
import re
import subprocess

import pytest

from conftest import PREFIX, Launcher


@pytest.fixture
def session_bus(tmp_path):
    """A private session bus, as a desktop session has (its own output kept out of the way)."""
    address = f"unix:path={tmp_path / 'bus'}"
    daemon = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", f"--address={address}", "--print-address=1"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
    )
    try:
        # The daemon prints its address once it listens.
        assert daemon.stdout.readline().strip(), "dbus-daemon did not start"
        yield address
    finally:
        daemon.terminate()
        daemon.wait(timeout=10)


def unprefixed(launcher):
    with launcher.cond:
        return [line for line in launcher.lines if not line.startswith(PREFIX)]


def test_a_toolkit_warning_in_the_launchers_process_is_one_prefixed_line(screen, backend, tmp_path):
    backend.reset()
    # No session bus where the environment says one is: GTK warns in the launcher's process.
    missing_bus = tmp_path / "no-bus-here"
    launcher = Launcher(tmp_path / "run", ["--api", backend.base], screen.display,
                        extra_env={"DBUS_SESSION_BUS_ADDRESS": f"unix:path={missing_bus}"})
    try:
        backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
        launcher.wait_line(r"Gtk warning: Unable to acquire session bus: .*No such file or directory.*")
        [shell_window] = screen.wait_windows(r"^QOVA Velto$", 1)
        screen.request_close(shell_window)
        assert launcher.wait_exit(timeout=30) == 0
    finally:
        launcher.stop()
    # GLib's own form names the process ("(velto-launcher:PID): Gtk-WARNING **: …"): none of
    # it comes from the launcher's. (The web processes' lines are theirs: they share the
    # stream but not the launcher's log writer.)
    pid = launcher.proc.pid
    assert [line for line in unprefixed(launcher) if f":{pid}):" in line] == []
    assert launcher.stdout == b""


def test_a_run_in_a_desktop_session_writes_only_prefixed_lines(screen, backend, tmp_path, session_bus):
    backend.reset()
    shell_files = pathlib.Path(os.environ["VELTO_E2E_SOURCE"]) / "crates/velto-shell/web"
    page = backend.url("/pages/a.html")
    launcher = Launcher(tmp_path / "run", ["--api", backend.base, "--open", page], screen.display,
                        extra_env={"DBUS_SESSION_BUS_ADDRESS": session_bus, "VELTO_TITLE_LOG": "1"},
                        web=shell_files)
    try:
        launcher.wait_line(r"title: .*QOVA Velto.*", timeout=90)
        launcher.wait_line(re.escape(f"captured pid 1 {page} (") + r"\d+ bytes\)", timeout=60)
        shell_window = screen.wait_windows(r"^QOVA Velto$", 1)[0]
        screen.request_close(shell_window)
        assert launcher.wait_exit(timeout=30) == 0
    finally:
        launcher.stop()
    assert unprefixed(launcher) == []
    assert launcher.stdout == b""
