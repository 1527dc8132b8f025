"""What open_page makes of the URL it is asked for, in the real launcher: the engine's own
spelling of a captured page still matches the request that opened it, and a URL holding a
control character is denied before it reaches the engine."""

import json
import re

from conftest import Launcher


def test_a_root_url_asked_for_again_focuses_its_page_and_a_nul_url_is_denied(
    screen, backend, tmp_path
):
    backend.reset()
    launcher = Launcher(tmp_path, ["--api", backend.base], screen.display)
    try:
        backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)

        # The engine reports "http://host:port/" for a request of "http://host:port".
        mark = backend.mark()
        backend.post({"cmd": "open_page", "url": backend.base})
        _, opened = backend.wait_event("open", after=mark, url=backend.base)
        page = opened["detail"]["page_id"]
        backend.wait_event("load", after=mark, page_id=page, url=backend.base + "/")
        mark = backend.mark()
        backend.post({"cmd": "open_page", "url": backend.base})
        launcher.wait_line(re.escape(f"open_page -> focus pid {page} ({backend.base})"))
        backend.post({"cmd": "list_pages"})
        _, snapshot = backend.wait_event("snapshot", after=mark)
        assert [p["page_id"] for p in snapshot["detail"]["pages"]] == [page]
        assert [e for e in backend.events(mark) if e["kind"] == "open"] == []

        # A NUL would cut the URL on its way to the engine: /pages/a.html would load while
        # the event, the registry and the line named something else.
        asked = backend.url("/pages/a.html") + "\0zzz"
        mark = backend.mark()
        backend.post(json.dumps({"cmd": "open_page", "url": asked}))
        _, denied = backend.wait_event("denied", after=mark)
        assert denied["detail"] == {
            "kind": "denied", "reason": "not an http(s) page url", "url": asked
        }
        launcher.wait_line(
            re.escape("OpenPage refused non-http url: '" + backend.url("/pages/a.html") + "\\x00zzz'")
        )
        spawned = [line for line in launcher.ours() if line.startswith("open_page -> spawned")]
        assert not any("a.html" in line for line in spawned)
        with backend.cond:
            assert not any(r.startswith("/pages/a.html") for r in backend.requests)
    finally:
        launcher.stop()
