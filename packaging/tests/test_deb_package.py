"""The .deb as a user gets it: extracted into a clean root, started from a folder without web/,
and opened through a qova-velto:// link with xdg-open. Run by `make package-test`."""

import email.utils
import gzip
import os
import pathlib
import re
import signal
import subprocess
import sys

import pytest

# The end-to-end harness's one polling loop.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "apps/velto-launcher/tests/linux"))
from conftest import wait_until  # noqa: E402

PREFIX = "[QOVA Velto] "


def _deb():
    path = os.environ.get("VELTO_DEB")
    if not path:
        pytest.skip("VELTO_DEB is not set: run through `make package-test`")
    return pathlib.Path(path)


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", str(_deb()), str(root)], check=True)
    return root


@pytest.fixture(scope="module")
def display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"],
        pass_fds=(write_fd,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            pytest.fail("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    yield ":" + number.decode().strip()
    xvfb.terminate()
    xvfb.wait(10)


@pytest.fixture
def user_env(tmp_path, display):
    home = tmp_path / "home"
    runtime = tmp_path / "run"
    runtime.mkdir(mode=0o700)
    env = {
        "PATH": "/usr/bin:/bin",
        "LANG": "C.UTF-8",
        "HOME": str(home),
        "XDG_DATA_HOME": str(home / "data"),
        "XDG_CONFIG_HOME": str(home / "config"),
        "XDG_CACHE_HOME": str(home / "cache"),
        "XDG_RUNTIME_DIR": str(runtime),
        "DISPLAY": display,
        "VELTO_TITLE_LOG": "1",
        # Xvfb has only software GL, with which WebKit leaves composited layers unpainted.
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
    }
    cwd = tmp_path / "elsewhere"  # no web/ here
    cwd.mkdir()
    return env, cwd


def wait_for_line(path, predicate, timeout=60):
    def text():
        return path.read_text(errors="replace") if path.exists() else ""

    def lines_once_seen():
        lines = text().splitlines()
        return lines if any(predicate(line) for line in lines) else None

    return wait_until(lines_once_seen, timeout, lambda: f"an expected line in {path}:\n{text()}")


def end_process_group(process):
    # The launcher runs in a process group of its own that this test started.
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    process.wait(20)


def test_layout_puts_web_root_beside_the_executable(root):
    link = root / "usr/bin/velto-launcher"
    assert link.is_symlink()
    assert os.readlink(link) == "../lib/qova-velto/velto-launcher"
    assert (root / "usr/lib/qova-velto/web/index.html").is_file()
    desktop = (root / "usr/share/applications/invalid.qova.velto.desktop").read_text()
    assert "MimeType=x-scheme-handler/qova-velto;" in desktop
    assert "Exec=velto-launcher %u" in desktop


def test_software_centre_metadata_and_desktop_entry_pass_their_validators(root):
    metainfo = root / "usr/share/metainfo/invalid.qova.velto.metainfo.xml"
    desktop = root / "usr/share/applications/invalid.qova.velto.desktop"
    checks = [
        ["appstreamcli", "validate", "--no-net", str(metainfo)],
        # The installed tree: the metadata's launchable must name a desktop entry that is there.
        ["appstreamcli", "validate-tree", "--no-net", str(root)],
        ["desktop-file-validate", str(desktop)],
    ]
    for command in checks:
        result = subprocess.run(command, capture_output=True, text=True)
        assert result.returncode == 0, f"{command}: {result.stdout}{result.stderr}"
        if command[0] == "desktop-file-validate":
            assert result.stdout + result.stderr == "", result.stdout + result.stderr

    text = metainfo.read_text()
    assert "<id>invalid.qova.velto</id>" in text
    assert '<launchable type="desktop-id">invalid.qova.velto.desktop</launchable>' in text
    assert "<mediatype>x-scheme-handler/qova-velto</mediatype>" in text
    assert '<content_rating type="oars-1.1"/>' in text
    # The release is the changelog's newest entry, version and date.
    changelog = gzip.decompress((root / "usr/share/doc/qova-velto/changelog.gz").read_bytes()).decode()
    version = re.match(r"qova-velto \(([^)]+)\)", changelog).group(1)
    trailer = re.search(r"^ -- .*?>  (.+)$", changelog, re.MULTILINE).group(1)
    date = email.utils.parsedate_to_datetime(trailer).date().isoformat()
    releases = re.findall(r'<release version="([^"]+)" date="([^"]+)"', text)
    assert releases[0] == (version, date)


def test_installed_copy_started_through_its_link_finds_its_web_root(root, user_env, tmp_path):
    env, cwd = user_env
    err = tmp_path / "stderr.txt"
    with err.open("wb") as sink:
        launcher = subprocess.Popen(
            [str(root / "usr/bin/velto-launcher")],
            cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=sink, start_new_session=True,
        )
    try:
        # The shell page loaded and set its title: the web root was found and served.
        lines = wait_for_line(err, lambda l: l.startswith(PREFIX + "title: "))
    finally:
        end_process_group(launcher)
    ours = [l for l in lines if l.startswith(PREFIX)]
    real_exe = root / "usr/lib/qova-velto/velto-launcher"
    assert ours[0] == f"{PREFIX}qova-velto:// -> {real_exe} (XDG, self-registered)"
    assert ours[1] == f"{PREFIX}Web root: {root / 'usr/lib/qova-velto/web'}"
    assert ours[2] == f"{PREFIX}API base: http://127.0.0.1:4000"
    assert launcher.stdout.read() == b""
    entry = pathlib.Path(env["XDG_DATA_HOME"]) / "applications/qova-velto.desktop"
    assert str(real_exe) in entry.read_text()


def test_xdg_open_of_a_launch_link_starts_the_installed_copy(root, user_env, tmp_path):
    env, cwd = user_env
    # A first start registers the installed copy as the user's link handler.
    first_err = tmp_path / "first.txt"
    with first_err.open("wb") as sink:
        first = subprocess.Popen([str(root / "usr/bin/velto-launcher")], cwd=cwd, env=env,
                                 stderr=sink, start_new_session=True)
    try:
        wait_for_line(first_err, lambda l: l.startswith(PREFIX + "API base: "))
    finally:
        end_process_group(first)

    token = "QV-link-token-1234"
    link = f"qova-velto://launch?api=http://127.0.0.1:4777/&token={token}"
    err = tmp_path / "xdg-open.txt"
    with err.open("wb") as sink:
        opener = subprocess.Popen(["xdg-open", link], cwd=cwd, env=env, stderr=sink,
                                  start_new_session=True)
    try:
        lines = wait_for_line(err, lambda l: l.startswith(PREFIX + "API base: "))
    finally:
        end_process_group(opener)
    assert f"{PREFIX}API base: http://127.0.0.1:4777" in lines
    stored = pathlib.Path(env["XDG_DATA_HOME"]) / "qova-velto/session.token"
    assert stored.read_bytes() == token.encode()
    assert f"{PREFIX}Launch token stored for direct launch: {stored}" in lines
