#!/usr/bin/python3
"""The Windows installer as a user runs it, in a fresh Wine prefix: silent install, start from
the Start menu, upgrade over itself, silent uninstall, and the uninstaller's care for another
copy's launch-link registration and for the user's data.

    windows_installer_test.py SETUP_EXE WINDOWS_BUILD_DIR

WINDOWS_BUILD_DIR provides the staged layout (installer-stage/), the resource probe and the Wine
helpers (bin/). Prints one PASS line per step; the first failed check ends it with status 1.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
WITH_WINE = HERE.parent.parent / "apps/velto-launcher/tests/windows/with_wine.sh"
PRODUCT = "QOVA Velto"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QOVA Velto"
LINK_KEY = r"HKCU\Software\Classes\qova-velto"
TOKEN = "QV-installer-test-token\n"


class Failed(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Failed(what)


def wine(*args, timeout=180, check_status=True, env=None):
    try:
        result = subprocess.run(["wine", *args], capture_output=True, timeout=timeout,
                                stdin=subprocess.DEVNULL, env=dict(os.environ, **(env or {})))
    except subprocess.TimeoutExpired as expired:
        raise Failed(f"wine {' '.join(args)} did not end within {timeout} s: "
                     f"{(expired.stderr or b'')[-2000:]!r}") from None
    if check_status and result.returncode != 0:
        raise Failed(f"wine {' '.join(args)} -> {result.returncode}: {result.stderr[-2000:]!r}")
    return result


def unix_path(windows_path):
    return pathlib.Path(subprocess.run(["winepath", "-u", windows_path], capture_output=True,
                                       text=True, check=True).stdout.strip())


def windows_path(path):
    return subprocess.run(["winepath", "-w", str(path)], capture_output=True, text=True,
                          check=True).stdout.strip()


WINE_LOADERS = {"wine", "wine64", "wine-preloader", "wine64-preloader"}


def programs_running():
    """[(pid, image)] of the programs running in this prefix, Wine's own (C:\\windows\\...) and
    the keep-alive of with_wine.sh left out. Read from /proc: asking Wine would start a program."""
    prefix = os.environ["WINEPREFIX"].encode()
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            loader = pathlib.PurePosixPath(os.readlink(entry / "exe")).name
            environ = (entry / "environ").read_bytes().split(b"\0")
            args = (entry / "cmdline").read_bytes().decode("utf-8", "replace").split("\0")
        except OSError:  # ended meanwhile, or another user's
            continue
        if loader not in WINE_LOADERS or b"WINEPREFIX=" + prefix not in environ:
            continue
        # A process being started still shows "wine64 X.exe"; a started one shows X's path.
        while args and pathlib.PurePosixPath(args[0]).name in WINE_LOADERS:
            args.pop(0)
        image = args[0] if args else ""
        name = pathlib.PureWindowsPath(image).name.lower()
        if (not image or image.lower().startswith("c:\\windows\\") or
                name == "velto_wine_keep_alive.exe"):
            continue
        found.append((int(entry.name), image))
    return found


def wait_for_programs_to_end(what, timeout=120):
    """Waits until no program started in this prefix runs any more: the step's program and
    whatever it handed over to (the uninstaller's copy of itself) have finished their writes.
    The stand-in for `wineserver -w`, which never returns under with_wine.sh's persistent
    server and keep-alive."""
    deadline = time.monotonic() + timeout
    while True:
        running = programs_running()
        if not running:
            return
        if time.monotonic() > deadline:
            raise Failed(f"{what}: still running after {timeout} s: {running}")
        time.sleep(0.2)


# What Wine's reg prints (on standard output, status 1) for a key that does not exist; every
# other failure is a failure, never an answer.
REG_KEY_MISSING = "reg: Unable to find the specified registry key"


def reg(*args):
    """Standard output of `reg ARGS`, or None when reg answers that the key does not exist. A
    failure of any other kind is tried once more after the prefix settles, then ends the test
    with reg's status and both its streams."""
    for attempt in (1, 2):
        result = wine("reg", *args, check_status=False)
        stdout = result.stdout.decode("utf-8", "replace")
        stderr = result.stderr.decode("utf-8", "replace")
        if result.returncode == 0:
            return stdout
        if result.returncode == 1 and REG_KEY_MISSING in stdout.splitlines():
            return None
        if attempt == 1:
            wait_for_programs_to_end(f"settling after a failed reg {args[0]}")
    raise Failed(f"reg {' '.join(args)} -> {result.returncode} (twice): "
                 f"stdout {stdout[-2000:]!r}, stderr {stderr[-2000:]!r}")


def shell_folder(name):
    """A folder of the user's profile as Windows reports it (e.g. Local AppData)."""
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
    values = reg_values(key)
    check(values is not None and name in values, f"no {name!r} in {key}: {values}")
    return unix_path(values[name][1])


def parse_values(text):
    """{value name: (type, data)} from the value lines of one key in reg's output."""
    values = {}
    for line in text.splitlines():
        if not line.startswith("    "):
            continue
        parts = line.strip("\r\n").lstrip().split("    ", 2)
        name, kind = parts[0], parts[1]
        values["" if name == "(Default)" else name] = (kind, parts[2] if len(parts) > 2 else "")
    return values


def reg_values(key):
    """{value name: (type, data)} of one key (not its sub-keys), or None when it is missing."""
    text = reg("query", key)
    return None if text is None else parse_values(text)


def reg_tree(key):
    """{sub-key path relative to key: values} for key and everything below it, from one query
    (one snapshot), or None when the key is missing."""
    text = reg("query", key, "/s")
    if text is None:
        return None
    full = key.replace("HKCU", "HKEY_CURRENT_USER", 1).replace("HKLM", "HKEY_LOCAL_MACHINE", 1)
    tree = {}
    current = None
    for line in text.splitlines():
        if line.rstrip() == full or line.startswith(full + "\\"):
            current = line.strip()[len(full):]
            tree[current] = {}
        elif current is not None and line.startswith("    "):
            tree[current].update(parse_values(line))
    return tree


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


class Prefix:
    def __init__(self, build_dir):
        self.build_dir = build_dir
        self.local = shell_folder("Local AppData")
        self.install_dir = self.local / "Programs" / PRODUCT
        self.data_dir = self.local / "qova-velto"
        self.shortcut = shell_folder("Programs") / f"{PRODUCT}.lnk"

    def install(self, setup, env=None):
        result = wine(str(setup), "/S", env=env)
        check(result.returncode == 0, f"installer exit status {result.returncode}")
        wait_for_programs_to_end("install")

    def uninstall(self, *options):
        uninstaller = self.install_dir / "uninstall.exe"
        check(uninstaller.is_file(), "no uninstall.exe")
        wine(str(uninstaller), "/S", *options)
        # The uninstaller hands over to a copy of itself in the temporary folder and returns:
        # the removal is done when that copy has ended.
        wait_for_programs_to_end("uninstall")
        check(not self.install_dir.exists(),
              f"uninstall left the program folder: {files_under(self.install_dir)}")
        check(reg_values(UNINSTALL_KEY) is None, "uninstall left the Uninstall entry")


def expected_link_values(exe):
    return {
        "": {"": ("REG_SZ", "URL:QOVA Velto Launch"), "URL Protocol": ("REG_SZ", "")},
        r"\DefaultIcon": {"": ("REG_SZ", f"{exe},0")},
        r"\shell": {},
        r"\shell\open": {},
        r"\shell\open\command": {"": ("REG_SZ", f'"{exe}" "%1"')},
    }


def check_installed(prefix, stage, version):
    folder = prefix.install_dir
    expected = sorted(files_under(stage) + ["install.log", "uninstall.exe"])
    check(files_under(folder) == expected,
          f"installed files {files_under(folder)} != {expected}")
    check(prefix.shortcut.is_file(), f"no Start-menu shortcut {prefix.shortcut}")

    install_dir = windows_path(folder)
    exe = install_dir + r"\velto-launcher.exe"
    links = reg_tree(LINK_KEY)
    check(links == expected_link_values(exe), f"launch-link keys: {links}")

    entry = reg_values(UNINSTALL_KEY)
    check(entry is not None, "no Uninstall entry")
    size = entry.pop("EstimatedSize", ("", ""))
    uninstaller = install_dir + r"\uninstall.exe"
    wanted = {
        "DisplayName": ("REG_SZ", PRODUCT),
        "DisplayVersion": ("REG_SZ", version),
        "Publisher": ("REG_SZ", "QOVA"),
        "DisplayIcon": ("REG_SZ", f"{exe},0"),
        "InstallLocation": ("REG_SZ", install_dir),
        "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
        "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    check(entry == wanted, f"Uninstall entry {entry}")
    on_disk_kb = sum(p.stat().st_size for p in folder.rglob("*") if p.is_file()) // 1024
    check(size[0] == "REG_DWORD" and abs(int(size[1], 16) - on_disk_kb) <= 64,
          f"EstimatedSize {size} for {on_disk_kb} KB on disk")

    log = (folder / "install.log").read_text(encoding="utf-8", errors="replace")
    check("Microsoft Edge WebView2 Runtime: not installed" in log and
          "https://developer.microsoft.com/microsoft-edge/webview2/" in log,
          f"install.log does not name the missing runtime: {log!r}")

    probe = wine(str(prefix.build_dir / "bin/velto_resource_probe.exe"),
                 str(folder / "velto-launcher.exe"), version, check_status=False)
    check(probe.returncode == 0, f"resources of the installed program: {probe.stderr!r}")


def start_from_start_menu(prefix, env=None):
    # As Explorer opens the shortcut: its target with its arguments, in its working folder.
    starter = prefix.build_dir / "bin/velto_shortcut_start.exe"
    # The starter waits for the program (and ends it, status 255, if it outlives 120 s).
    result = wine(str(starter), windows_path(prefix.shortcut), check_status=False, timeout=180,
                  env=env)
    wait_for_programs_to_end("the program started from the Start menu")
    return result


def check_starts_from_start_menu(prefix):
    result = start_from_start_menu(prefix)
    shown = dict(line.split(": ", 1) for line in
                 result.stdout.decode("utf-8", "replace").splitlines() if ": " in line)
    install_dir = windows_path(prefix.install_dir)
    exe = install_dir + r"\velto-launcher.exe"
    check(shown == {"target": exe, "arguments": "", "folder": install_dir, "icon": exe + ",0"},
          f"shortcut: {shown}")
    lines = result.stderr.decode("utf-8", "replace").splitlines()
    web_root = [line for line in lines if line.startswith("[QOVA Velto] Web root: ")]
    check(web_root and web_root[0].endswith(PRODUCT + r"\web"), f"web root not found: {lines}")
    check(any(line.startswith("Failed to create WebView: ") for line in lines),
          f"no 'Failed to create WebView' line: {lines}")


RUNTIME_HEADER = HERE.parent.parent / "apps/velto-launcher/src/platform/windows/webview2_runtime.hpp"
CLIENT_ID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
CLIENT_LIBRARY = r"EBWebView\x64\EmbeddedBrowserWebView.dll"
FOLDER_POLICY = r"Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
# Where the program looks: EdgeUpdate per machine (32-bit view, 64-bit view), per user, and the
# folder policy per user and per machine.
RUNTIME_KEYS = [r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate", r"HKLM\SOFTWARE\Microsoft\EdgeUpdate",
                r"HKCU\Software\Microsoft\EdgeUpdate", "HKCU\\" + FOLDER_POLICY,
                "HKLM\\" + FOLDER_POLICY]


def minimum_runtime():
    """The program's own minimum, from its one constant."""
    match = re.search(r'kWebView2MinimumRuntime = L"(\d+)\.(\d+)\.(\d+)\.(\d+)"',
                      RUNTIME_HEADER.read_text())
    check(match is not None, f"no kWebView2MinimumRuntime in {RUNTIME_HEADER}")
    return [int(part) for part in match.groups()]


def program_verdict(error):
    """What the program's first start concluded, from its "Failed to create WebView" line."""
    if " is too old: " in error:
        return "too old"
    if error.startswith("WebView2 runtime not found"):
        return "not found"
    # Found and tried: the fake runtime's library is an empty file, which does not load.
    return "found"


def installer_verdict(line):
    if " is too old: " in line:
        return "too old"
    if ": not installed;" in line or ": not usable: " in line:
        return "not found"
    return "found"


def check_runtime_verdicts(prefix, setup):
    """The installer's verdict on the WebView2 runtime and the program's first start agree: for
    a runtime below and above the program's minimum, in each place the program looks."""
    low = minimum_runtime()
    below = ".".join(map(str, low[:-1] + [low[-1] - 1])) if low[-1] else f"{low[0] - 1}.0.0.0"
    above = f"{low[0] + 1}.0.0.0"
    minimum = ".".join(map(str, low))
    fixed = prefix.local / "fixed-runtime"
    (fixed / CLIENT_LIBRARY.replace("\\", "/")).parent.mkdir(parents=True, exist_ok=True)
    (fixed / CLIENT_LIBRARY.replace("\\", "/")).write_bytes(b"")
    fixed_windows = windows_path(fixed)

    def evergreen(root_key, version, library=True):
        reg("add", rf"{root_key}\Clients\{CLIENT_ID}", "/v", "pv", "/d", version, "/f")
        folder = prefix.local / ("evergreen" if library else "evergreen-without-library") / version
        if library:
            (folder / CLIENT_LIBRARY.replace("\\", "/")).parent.mkdir(parents=True, exist_ok=True)
            (folder / CLIENT_LIBRARY.replace("\\", "/")).write_bytes(b"")
        reg("add", rf"{root_key}\ClientState\{CLIENT_ID}", "/v", "EBWebView", "/d",
            windows_path(folder), "/f")

    # Started elevated (as Wine starts programs), the program ignores what the user can change
    # without elevation: the variable and the HKCU policy. Its own line says which it is.
    for key in RUNTIME_KEYS:
        reg("delete", key, "/f")
    prefix.install(setup)
    first = [line for line in start_from_start_menu(prefix).stderr.decode("utf-8", "replace")
             .splitlines() if line.startswith("Failed to create WebView: ")]
    check(len(first) == 1 and "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (" in first[0],
          f"no places looked at in the program's line: {first}")
    elevated = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (ignored: elevated)" in first[0]
    too_old = f"{below} is too old: version {minimum} or newer is needed"
    # case -> (set-up, environment, verdict, what the log line and the program's line both say)
    cases = {
        "below, per user": (lambda: evergreen(RUNTIME_KEYS[2], below), None, "too old", too_old),
        "above, per user": (lambda: evergreen(RUNTIME_KEYS[2], above), None, "found", None),
        "below per machine (32-bit view), above per user":
            (lambda: (evergreen(RUNTIME_KEYS[0], below), evergreen(RUNTIME_KEYS[2], above)), None,
             "found", None),
        "above in the 64-bit view": (lambda: evergreen(RUNTIME_KEYS[1], above), None, "found", None),
        "below in ClientState only":
            (lambda: reg("add", rf"{RUNTIME_KEYS[2]}\ClientState\{CLIENT_ID}", "/v", "pv", "/d",
                         below, "/f"), None, "too old", too_old),
        "above without its library": (lambda: evergreen(RUNTIME_KEYS[2], above, library=False),
                                      None, "not found", None),
        "machine policy names an empty folder over a usable runtime":
            (lambda: (evergreen(RUNTIME_KEYS[2], above),
                      reg("add", RUNTIME_KEYS[4], "/v", "*", "/d", r"C:\no-runtime-here", "/f")),
             None, "not found", r"names C:\no-runtime-here, which holds no " + CLIENT_LIBRARY),
        "user policy names an empty folder over a usable runtime":
            (lambda: (evergreen(RUNTIME_KEYS[2], above),
                      reg("add", RUNTIME_KEYS[3], "/v", "*", "/d", r"C:\no-runtime-here", "/f")),
             None, "found" if elevated else "not found",
             None if elevated else r"names C:\no-runtime-here, which holds no " + CLIENT_LIBRARY),
        "machine policy for the program names a runtime folder":
            (lambda: reg("add", RUNTIME_KEYS[4], "/v", "velto-launcher.exe", "/d", fixed_windows,
                         "/f"), None, "found", None),
        "the variable names a runtime folder over an old runtime":
            (lambda: evergreen(RUNTIME_KEYS[2], below),
             {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": fixed_windows},
             "too old" if elevated else "found", too_old if elevated else None),
    }
    for case, (set_up, env, verdict, text) in cases.items():
        for key in RUNTIME_KEYS:
            reg("delete", key, "/f")
        set_up()
        prefix.install(setup, env=env)
        log = (prefix.install_dir / "install.log").read_text(encoding="utf-8", errors="replace")
        said = [line for line in log.splitlines()
                if line.startswith("Microsoft Edge WebView2 Runtime: ")]
        check(len(said) == 1, f"{case}: install.log names no runtime verdict: {log!r}")
        started = start_from_start_menu(prefix, env=env)
        lines = started.stderr.decode("utf-8", "replace").splitlines()
        failed = [line[len("Failed to create WebView: "):] for line in lines
                  if line.startswith("Failed to create WebView: ")]
        check(len(failed) == 1, f"{case}: no 'Failed to create WebView' line: {lines}")
        check((installer_verdict(said[0]), program_verdict(failed[0])) == (verdict, verdict),
              f"{case}: installer {said[0]!r}, program {failed[0]!r}, wanted {verdict}")
        if text is not None:
            check(text in said[0] and text in failed[0],
                  f"{case}: {text!r} not in both {said[0]!r} and {failed[0]!r}")
    for key in RUNTIME_KEYS:
        reg("delete", key, "/f")


def inside(setup, build_dir):
    stage = build_dir / "installer-stage"
    version = setup.name[len("qova-velto-"):-len("-win64-setup.exe")]
    prefix = Prefix(build_dir)

    check(reg_values(r"HKCU\Software\QOVA\No Such Key") is None, "a missing key read as present")
    try:
        reg("query", r"HKXX\Software")
        refused = None
    except Failed as failure:
        refused = str(failure)
    check(refused is not None and "(twice)" in refused and "Invalid system key" in refused,
          f"a failed query read as an answer: {refused}")
    print("PASS: reg's answer for a missing key is told from a failed query, shown with its output")

    prefix.install(setup)
    check_installed(prefix, stage, version)
    print("PASS: silent install wrote the files, shortcut and registry values")

    check_starts_from_start_menu(prefix)
    print("PASS: started from the Start menu, found its web root, stopped at the missing runtime")

    prefix.data_dir.mkdir(parents=True, exist_ok=True)
    (prefix.data_dir / "session.token").write_text(TOKEN)
    (prefix.install_dir / "web" / "stale.js").write_text("// from an older version\n")
    prefix.install(setup)
    check_installed(prefix, stage, version)
    check((prefix.data_dir / "session.token").read_text() == TOKEN, "upgrade lost the token")
    print("PASS: a second install upgraded in place and kept the token")

    prefix.uninstall()
    check(not prefix.shortcut.exists(), "the shortcut survived the uninstall")
    check(reg_tree(LINK_KEY) is None, f"the launch-link key survived: {reg_tree(LINK_KEY)}")
    check(not prefix.install_dir.exists(), "the program folder survived")
    check((prefix.data_dir / "session.token").read_text() == TOKEN, "uninstall removed the token")
    print("PASS: silent uninstall removed folder, shortcut and keys, kept the token folder")

    prefix.install(setup)
    other = r'"C:\Other\velto-launcher.exe" "%1"'
    reg("add", LINK_KEY + r"\shell\open\command", "/ve", "/d", other, "/f")
    prefix.uninstall("/RemoveData")
    command = reg_values(LINK_KEY + r"\shell\open\command")
    check(command == {"": ("REG_SZ", other)}, f"another copy's registration was touched: {command}")
    check(not prefix.data_dir.exists(), "/RemoveData kept the data folder")
    print("PASS: another copy's launch link kept; 'remove my data' removed the data folder")

    check_runtime_verdicts(prefix, setup)
    print("PASS: the installer and the program's first start agree on the WebView2 runtime, "
          "below and above the minimum, in every place the program looks")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--inside":
        try:
            inside(pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]))
        except Failed as failure:
            print(f"FAIL: {failure}")
            return 1
        return 0
    setup = pathlib.Path(sys.argv[1]).resolve()
    build_dir = pathlib.Path(sys.argv[2]).resolve()
    with tempfile.TemporaryDirectory() as scratch:
        # A prefix of its own: the install must be judged against a clean profile.
        scratch = pathlib.Path(scratch)
        (scratch / "bin").mkdir()
        shutil.copy(build_dir / "bin/velto_wine_keep_alive.exe", scratch / "bin")
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        return subprocess.run([str(WITH_WINE), str(scratch), sys.executable, __file__, "--inside",
                               str(setup), str(build_dir)], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
