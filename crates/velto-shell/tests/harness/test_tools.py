#!/usr/bin/env python3
"""The shell tests' tools from the npm registry (axe-core), at the versions pinned in
crates/velto-shell/package-lock.json, installed with `npm ci` into a folder outside the source
tree (build/shell-test-tools by default) and reused while they match the lock.

    test_tools.py [FOLDER]     # installs when missing; prints the folder

`make test` runs it before the tests; the Chromium test calls `ensure` itself too, so that a
test run on its own works on a fresh machine.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys

SHELL = pathlib.Path(__file__).resolve().parents[2]
LOCK = SHELL / "package-lock.json"
DEFAULT_FOLDER = SHELL.parents[1] / "build" / "shell-test-tools"


def pinned_versions():
    packages = json.loads(LOCK.read_text())["packages"]
    return {key[len("node_modules/"):]: entry["version"]
            for key, entry in packages.items() if key.startswith("node_modules/")}


def installed_version(folder, name):
    try:
        manifest = folder / "node_modules" / name / "package.json"
        return json.loads(manifest.read_text())["version"]
    except (OSError, ValueError, KeyError):
        return None


def ensure(folder=None):
    """The folder holding node_modules/ with every pinned tool, installed when one is missing
    or at another version."""
    folder = pathlib.Path(folder or os.environ.get("VELTO_SHELL_TEST_TOOLS") or DEFAULT_FOLDER)
    wanted = pinned_versions()
    if all(installed_version(folder, name) == version for name, version in wanted.items()):
        return folder
    folder.mkdir(parents=True, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copy2(SHELL / name, folder / name)
    # The lock's integrity hashes are checked; no install scripts run.
    subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error"],
                   cwd=folder, check=True, stdin=subprocess.DEVNULL)
    missing = [name for name, version in wanted.items() if installed_version(folder, name) != version]
    if missing:
        raise RuntimeError(f"npm ci left {missing} missing in {folder}")
    return folder


def axe_source(folder=None):
    return (ensure(folder) / "node_modules/axe-core/axe.min.js").read_text()


if __name__ == "__main__":
    print(ensure(sys.argv[1] if len(sys.argv) > 1 else None))
