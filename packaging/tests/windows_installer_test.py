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


def wine(*args, timeout=180, check_status=True):
    result = subprocess.run(["wine", *args], capture_output=True, timeout=timeout,
                            stdin=subprocess.DEVNULL)
    if check_status and result.returncode != 0:
        raise Failed(f"wine {' '.join(args)} -> {result.returncode}: {result.stderr[-2000:]!r}")
    return result


def unix_path(windows_path):
    return pathlib.Path(subprocess.run(["winepath", "-u", windows_path], capture_output=True,
                                       text=True, check=True).stdout.strip())


def windows_path(path):
    return subprocess.run(["winepath", "-w", str(path)], capture_output=True, text=True,
                          check=True).stdout.strip()


def shell_folder(name):
    """A folder of the user's profile as Windows reports it (e.g. Local AppData)."""
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
    values = reg_values(key)
    check(name in values, f"no {name!r} in {key}")
    return unix_path(values[name][1])


def reg_values(key):
    """{value name: (type, data)} of one key (not its sub-keys), or None when it is missing."""
    result = wine("reg", "query", key, check_status=False)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if not line.startswith("    "):
            continue
        parts = line.strip("\r\n").lstrip().split("    ", 2)
        name, kind = parts[0], parts[1]
        values["" if name == "(Default)" else name] = (kind, parts[2] if len(parts) > 2 else "")
    return values


def reg_tree(key):
    """{sub-key path relative to key: values} for key and everything below it."""
    result = wine("reg", "query", key, "/s", check_status=False)
    if result.returncode != 0:
        return None
    full = key.replace("HKCU", "HKEY_CURRENT_USER", 1)
    subs = [line.strip()[len(full):] for line in
            result.stdout.decode("utf-8", "replace").splitlines() if line.startswith(full)]
    return {sub: reg_values(key + sub) for sub in subs}


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


class Prefix:
    def __init__(self, build_dir):
        self.build_dir = build_dir
        self.local = shell_folder("Local AppData")
        self.install_dir = self.local / "Programs" / PRODUCT
        self.data_dir = self.local / "qova-velto"
        self.shortcut = shell_folder("Programs") / f"{PRODUCT}.lnk"

    def install(self, setup):
        result = wine(str(setup), "/S")
        check(result.returncode == 0, f"installer exit status {result.returncode}")

    def uninstall(self, *options):
        uninstaller = self.install_dir / "uninstall.exe"
        check(uninstaller.is_file(), "no uninstall.exe")
        wine(str(uninstaller), "/S", *options)
        # The uninstaller hands over to a copy of itself in the temporary folder and returns.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if not self.install_dir.exists() and reg_values(UNINSTALL_KEY) is None:
                return
            time.sleep(0.5)
        raise Failed(f"uninstall did not finish: {files_under(self.install_dir)}")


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


def check_starts_from_start_menu(prefix):
    # As Explorer opens the shortcut: its target with its arguments, in its working folder.
    starter = prefix.build_dir / "bin/velto_shortcut_start.exe"
    result = wine(str(starter), windows_path(prefix.shortcut), check_status=False, timeout=120)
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


def inside(setup, build_dir):
    stage = build_dir / "installer-stage"
    version = setup.name[len("qova-velto-"):-len("-win64-setup.exe")]
    prefix = Prefix(build_dir)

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
    wine("reg", "add", LINK_KEY + r"\shell\open\command", "/ve", "/d", other, "/f")
    prefix.uninstall("/RemoveData")
    command = reg_values(LINK_KEY + r"\shell\open\command")
    check(command == {"": ("REG_SZ", other)}, f"another copy's registration was touched: {command}")
    check(not prefix.data_dir.exists(), "/RemoveData kept the data folder")
    print("PASS: another copy's launch link kept; 'remove my data' removed the data folder")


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
