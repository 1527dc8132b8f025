"""Launch links against the real launcher and the shipped shell UI: what a link may set, and
what the shell reads back from its start URL."""

import json
import os
import pathlib
import shutil

import pytest

from conftest import Launcher, token_prefix

KEPT_OUT = "stored token not used: launch link names another API base"


def shell_with_probe(tmp_path, backend):
    """The shipped shell UI plus one module that reads the start URL with the shell's own
    parser and reports what it got to the loopback backend."""
    web = tmp_path / "shell-web"
    shutil.copytree(pathlib.Path(os.environ["VELTO_E2E_SOURCE"]) / "crates/velto-shell/web", web)
    (web / "js/e2e_probe.js").write_text(
        "import {parseStartUrl} from './start_url.js';\n"
        "const got = parseStartUrl(location.href);\n"
        f"fetch({json.dumps(backend.base + '/e2e/report')}, {{method: 'POST',"
        " headers: {'Content-Type': 'text/plain'}, body: JSON.stringify({type: 'start-url',"
        " href: location.href, apiBase: got.apiBase, token: got.token})});\n"
    )
    index = web / "index.html"
    index.write_text(index.read_text().replace(
        "</head>", '<script type="module" src="js/e2e_probe.js"></script>\n</head>', 1))
    return web


def plant_stored_token(tmp_path, token, api):
    folder = tmp_path / "home/.local/share/qova-velto"
    folder.mkdir(parents=True, mode=0o700)
    (folder / "session.token").write_text(token)
    (folder / "session.api").write_text(api)
    return folder


def start_and_read_back(screen, backend, tmp_path, args):
    backend.reset()
    launcher = Launcher(tmp_path, args, screen.display, web=shell_with_probe(tmp_path, backend))
    _, got = backend.wait_report(lambda r: r.get("type") == "start-url", timeout=90)
    return launcher, got


@pytest.mark.parametrize("same_api", [False, True], ids=["other-api", "same-api"])
def test_a_link_gets_the_stored_token_only_for_its_own_api_base(screen, backend, tmp_path, same_api):
    stored = token_prefix() + "stored-e2e-token"
    plant_stored_token(tmp_path, stored, backend.base)
    api = backend.base if same_api else "https://attacker.example"
    launcher, got = start_and_read_back(screen, backend, tmp_path,
                                        [f"qova-velto://launch?api={api}"])
    try:
        assert got["apiBase"] == api
        assert got["token"] == (stored if same_api else None)
        assert ("token=" in got["href"]) == same_api
        assert (KEPT_OUT in launcher.ours()) != same_api, launcher.ours()
        assert not [line for line in launcher.lines if stored in line]
    finally:
        launcher.stop()


def test_escaped_values_reach_the_shell_exactly_and_flags_after_a_link_are_ignored(
        screen, backend, tmp_path):
    prefix = token_prefix()
    evil = prefix + "evil-e2e-token"
    token = prefix + "a&b#c%d+e f"
    link = ("qova-velto://launch?api=https://x.example%26token%3D" + evil + "%23h%25p%2Bq%20s"
            "&token=" + prefix + "a%26b%23c%25d+e%20f")
    page = backend.url("/pages/a.html")
    launcher, got = start_and_read_back(
        screen, backend, tmp_path, [link, "--open", page, "--api", backend.base, "--tokn=" + evil])
    try:
        assert got["apiBase"] == "https://x.example&token=" + evil + "#h%p+q s"
        assert got["token"] == token
        ours = launcher.ours()
        for ignored in ["'--open'", f"'{page}'", "'--api'", f"'{backend.base}'", "'--tokn=…'"]:
            assert f"ignoring argument {ignored}" in ours, ours
        assert "API base: https://x.example&token=…" in ours, ours
        assert not [line for line in ours if "spawned" in line], ours
        # Neither token ever reaches the log.
        assert not [line for line in launcher.lines if prefix + "a" in line or evil in line]
    finally:
        launcher.stop()
