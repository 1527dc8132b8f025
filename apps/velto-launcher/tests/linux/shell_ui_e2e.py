"""The real shell (crates/velto-shell/web) in the real launcher, driven as a person would: typing
addresses with xdotool, clicking rows and close buttons, and reading what the launcher logs and
what the screen shows."""

import http.server
import json
import os
import pathlib
import subprocess
import threading
import time

import pytest

from conftest import Launcher, token_prefix, wait_until

# Where the shell's controls are, in CSS pixels from the window's top-left corner. The shell
# fixes the heights above its page list, so these follow from its style sheet at 1440x900:
# top bar 56, main padding 16, panel border 1, open form 118, list head 52, rows 72 + 4 apart.
URL_FIELD = (150, 130)
ROW_TOP = 56 + 16 + 1 + 118 + 52
ROW_STEP = 76
ROW_MAIN_X = 200
ROW_CLOSE_X = 20 + 420 - 1 - 8 - 1 - 6 - 15
PREVIEW_TAB = (510, 56 + 16 + 1 + 92 + 8 + 17)
COPY_BUTTON = (1350, 56 + 16 + 1 + 14 + 16)
# Inside the preview frame: the main area ends where the event log (26vh = 234) begins.
PREVIEW_AREA = (470, 230, 1405, 640)  # left, top, right, bottom

MAGENTA = (255, 0, 170)
GREEN = (0, 170, 85)
BIG_BYTES = 20 * 1024 * 1024


def colour_page(title, rgb):
    hex_colour = "#%02x%02x%02x" % rgb
    return (
        f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title></head>"
        f"<body style='margin:0;background:{hex_colour}'><h1 style='color:#fff'>{title}</h1>"
        "</body></html>"
    )


# Runs its script only where the page is a real web page (its own page window, http:); anywhere
# else -- the shell's document or its preview frame -- it would post to the launcher and retitle
# the shell, which the launcher logs. In the page window it reports that it ran, to show that the
# payload is live script.
EVIL_SCRIPT = (
    "var inPage=location.protocol==='http:';"
    "function hit(how){if(inPage){fetch('/report',{method:'POST',body:how});return;}"
    "try{window.ipc.postMessage('{\"cmd\":\"list_pages\"}')}catch(e){}"
    "try{top.window.ipc.postMessage('{\"cmd\":\"list_pages\"}')}catch(e){}"
    "try{document.title='XSS'}catch(e){}try{top.document.title='XSS'}catch(e){}}"
)
EVIL_PAGE = (
    "<!doctype html><html><head><title>Evil</title></head><body style='background:#00aa55'>"
    "<noscript><script>alert(1)</script></noscript>"
    f"<script>{EVIL_SCRIPT}hit('script');if(!inPage){{alert(1)}}</script>"
    "</textarea></pre><img src=x onerror=\"hit('onerror')\">"
    "</body></html>"
)


class Pages:
    """A loopback server for the pages this module opens; it records every request's path and
    Referer, and the reports the evil page sends from its own window."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.reports = []
        big_filler = "<p>" + "lorem ipsum dolor sit amet " * 36 + "</p>\n"
        head = "<!doctype html><html><head><title>Big</title></head><body>"
        tail = "</body></html>"
        body = big_filler * ((BIG_BYTES - len(head) - len(tail)) // len(big_filler) + 1)
        big = (head + body)[: BIG_BYTES - len(tail)] + tail
        self.pages = {
            "/a": colour_page("Alpha page", MAGENTA),
            "/b": colour_page("Bravo page", GREEN),
            "/evil": EVIL_PAGE,
            "/big": big,
            "/c": colour_page("Charlie page", MAGENTA),
        }
        pages = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _send(self, status, body, ctype):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                with pages.lock:
                    pages.requests.append((self.path, self.headers.get("Referer", "")))
                page = pages.pages.get(self.path)
                if page is None:
                    self._send(404, b"not found", "text/plain")
                else:
                    self._send(200, page.encode(), "text/html; charset=utf-8")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with pages.lock:
                    pages.reports.append(body.decode())
                self._send(204, b"", "text/plain")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return self.base + path

    def wait_reports(self, wanted, timeout=30):
        def all_seen():
            with self.lock:
                return wanted <= set(self.reports)

        wait_until(all_seen, timeout, lambda: f"reports {sorted(wanted)} (seen: {self.reports})")


@pytest.fixture(scope="module")
def pages():
    server = Pages()
    yield server
    server.server.shutdown()


@pytest.fixture
def shell(screen, pages, tmp_path):
    """The launcher with the real shell as its web root, the token given, title lines on."""
    source = pathlib.Path(os.environ["VELTO_E2E_SOURCE"]) / "crates/velto-shell/web"
    token = token_prefix() + "ui-secret-token"
    launcher = Launcher(tmp_path / "run", ["--api", pages.base, "--token", token], screen.display,
                        {"VELTO_TITLE_LOG": "1"}, web=source)
    # The shell asks for the page list as soon as its script runs.
    launcher.wait_line(r"list_pages -> 0 window\(s\)", timeout=120)
    (window,) = screen.wait_windows("^QOVA Velto", 1)
    yield Shell(screen, launcher, window, token)
    launcher.stop()


class Shell:
    def __init__(self, screen, launcher, window, token):
        self.screen = screen
        self.launcher = launcher
        self.window = window
        self.token = token
        geometry = self.xdotool("getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in geometry.split())
        self.origin = (int(values["X"]), int(values["Y"]))

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.screen.env, capture_output=True,
                                text=True, timeout=20, check=True)
        return result.stdout

    def front(self):
        # No window manager runs: page windows open on top of the shell and take the focus.
        self.xdotool("windowraise", str(self.window))
        self.xdotool("windowfocus", "--sync", str(self.window))
        time.sleep(0.3)

    def click(self, x, y):
        self.front()
        self.xdotool("mousemove", str(self.origin[0] + x), str(self.origin[1] + y), "click", "1")
        time.sleep(0.3)

    def type_url(self, url):
        self.click(*URL_FIELD)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "15", url)
        self.xdotool("key", "Return")

    def click_row(self, index):
        self.click(ROW_MAIN_X, ROW_TOP + index * ROW_STEP + ROW_STEP // 2 - 2)

    def close_row(self, index):
        self.click(ROW_CLOSE_X, ROW_TOP + index * ROW_STEP + ROW_STEP // 2 - 2)

    def open_by_typing(self, url):
        mark = len(self.launcher.ours())
        self.type_url(url)
        _, spawned = self.launcher.wait_line(r"open_page -> spawned pid (\d+) \((.*)\)", after=mark)
        assert spawned.group(2) == url
        page_id = int(spawned.group(1))
        self.launcher.wait_line(rf"captured pid {page_id} .*", after=mark, timeout=120)
        self.launcher.wait_line(r"shell event -> load", after=mark, timeout=120)
        return page_id

    def titles(self, after=0):
        return [line[len("title: "):] for line in self.launcher.ours()[after:] if line.startswith("title: ")]

    def screenshot(self, name):
        return self.screen.screenshot(self.window, name)

    def screenshot_showing(self, name, box, rgb, timeout=30):
        """A screenshot whose `box` is mostly `rgb`, taken again until it is: the engine draws
        when it gets to it, which on a busy machine is later. The last one on a time-out."""
        shot = None

        def drawn():
            nonlocal shot
            shot = self.screenshot(name)
            return colour_share(shot, box, rgb) > 0.5

        try:
            wait_until(drawn, timeout, f"{name} to show {rgb}", interval=0.5)
        except AssertionError:
            pass  # the caller's own assertion says what is missing
        return shot


CLIPBOARD_READER = """
import gi
gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, GLib, Gtk
Gtk.init()
loop = GLib.MainLoop()
def done(clipboard, result):
    try:
        print(clipboard.read_text_finish(result) or "", end="")
    finally:
        loop.quit()
Gdk.Display.get_default().get_clipboard().read_text_async(None, done)
GLib.timeout_add(15000, loop.quit)
loop.run()
"""


def clipboard_text(screen):
    """The text on the display's clipboard, read by another GTK client as a paste would."""
    result = subprocess.run(["/usr/bin/python3", "-c", CLIPBOARD_READER], env=screen.env,
                            capture_output=True, text=True, timeout=30)
    return result.stdout


def colour_share(png, box, rgb):
    """Share of the pixels inside `box` (window coordinates) that have exactly colour `rgb`."""
    ppm = subprocess.run(["convert", str(png), "ppm:-"], capture_output=True, check=True,
                         timeout=30).stdout
    # Binary PPM: "P6" width height maxval, each followed by one white-space byte.
    fields, offset = [], 0
    while len(fields) < 4:
        while ppm[offset : offset + 1].isspace():
            offset += 1
        end = offset
        while not ppm[end : end + 1].isspace():
            end += 1
        fields.append(ppm[offset:end])
        offset = end
    width = int(fields[1])
    pixels = ppm[offset + 1 :]
    left, top, right, bottom = box
    wanted = bytes(rgb)
    hits = total = 0
    for y in range(top, bottom, 4):
        for x in range(left, right, 4):
            at = (y * width + x) * 3
            total += 1
            hits += pixels[at : at + 3] == wanted
    return hits / total


def test_open_by_typing_select_and_close_by_clicking(shell, pages):
    first = shell.open_by_typing(pages.url("/a"))
    second = shell.open_by_typing(pages.url("/b"))
    assert (first, second) == (1, 2)
    assert shell.titles()[-2:] == ["QOVA Velto \u2014 1 page", "QOVA Velto \u2014 2 pages"]

    # The first capture is shown on its own; selecting the second row shows the second page.
    shell.click_row(1)
    box = tuple(v + o for v, o in zip(PREVIEW_AREA, shell.origin * 2))
    shot = shell.screenshot_showing("shell_ui_two_pages.png", box, GREEN)
    assert colour_share(shot, box, GREEN) > 0.5, "the preview does not show page 2's capture"
    assert colour_share(shot, box, MAGENTA) == 0

    # "Copy HTML" puts the selected capture, whole, on the clipboard.
    shell.click(*COPY_BUTTON)
    copied = ""

    def copied_in():
        nonlocal copied
        copied = clipboard_text(shell.screen)
        return copied.startswith("<html")

    try:
        wait_until(copied_in, 30, "a capture on the clipboard", interval=0.5)
    except AssertionError:
        pass  # the assertions below say what is there instead
    assert copied.startswith("<html") and copied.endswith("</html>")
    assert "<title>Bravo page</title>" in copied and "Alpha" not in copied

    shell.click_row(0)
    shot = shell.screenshot_showing("shell_ui_first_selected.png", box, MAGENTA)
    assert colour_share(shot, box, MAGENTA) > 0.5, "the preview does not follow the selection"

    mark = len(shell.launcher.ours())
    shell.close_row(0)
    shell.launcher.wait_line(rf"close_page -> pid {first}", after=mark)
    shell.launcher.wait_line(r"title: QOVA Velto \u2014 1 page", after=mark)

    # Re-typing the open address focuses its window: no new page, no new title.
    mark = len(shell.launcher.ours())
    shell.type_url(pages.url("/b"))
    shell.launcher.wait_line(rf"open_page -> focus pid {second} \(.*\)", after=mark)

    # The list the shell asks for on "Refresh" matches: one page, the second.
    mark = len(shell.launcher.ours())
    shell.click(ROW_CLOSE_X - 40, 56 + 16 + 1 + 118 + 26)
    shell.launcher.wait_line(r"list_pages -> 1 window\(s\)", after=mark)

    # A refused address is not sent at all; the host sees nothing.
    mark = len(shell.launcher.ours())
    shell.type_url("ftp://example.com/file")
    time.sleep(1.5)
    assert not [line for line in shell.launcher.ours()[mark:] if "OpenPage" in line or "IPC" in line]

    ours = shell.launcher.ours()
    assert not [line for line in ours if shell.token in line and not line.startswith("Launch token")]


def test_captured_markup_runs_nothing_in_the_shell(shell, pages):
    page_id = shell.open_by_typing(pages.url("/evil"))
    # The payload is live script: in its own window it ran, both the script and the handler.
    pages.wait_reports({"script", "onerror"})

    before = shell.launcher.ours()
    assert f"captured pid {page_id} {pages.url('/evil')}" in " ".join(before)
    shell.click_row(0)  # the capture is selected and previewed ...
    box = tuple(v + o for v, o in zip(PREVIEW_AREA, shell.origin * 2))
    shot = shell.screenshot_showing("shell_ui_evil_preview.png", box, GREEN)
    assert colour_share(shot, box, GREEN) > 0.5, "the preview never drew the capture"

    shell.click(*PREVIEW_TAB)
    shell.xdotool("key", "Right")  # ... and shown as source text
    time.sleep(2.0)
    shell.screenshot("shell_ui_evil_source.png")

    after = shell.launcher.ours()[len(before):]
    assert [line for line in after if "list_pages" in line or "host IPC" in line or "title:" in line] == []
    assert "XSS" not in " ".join(shell.launcher.ours())


def test_a_20_mb_capture_leaves_the_shell_responsive(shell, pages):
    def type_and_open(url):
        # From the first key to the launcher's spawn line: the shell must take the keys, check
        # the address and post it while its last capture is still fresh.
        mark = len(shell.launcher.ours())
        started = time.monotonic()
        shell.type_url(url)
        shell.launcher.wait_line(rf"open_page -> spawned pid \d+ \({url}\)", after=mark, timeout=120)
        return time.monotonic() - started

    shell.open_by_typing(pages.url("/a"))
    small = type_and_open(pages.url("/b"))

    big = shell.open_by_typing(pages.url("/big"))
    line = next(l for l in shell.launcher.ours() if l.startswith(f"captured pid {big} "))
    # The capture is the serialised document (no doctype), a few bytes short of the file.
    assert BIG_BYTES - 1024 < int(line.rsplit("(", 1)[1].split()[0]) <= BIG_BYTES
    after_big = type_and_open(pages.url("/c"))
    shell.launcher.wait_line(r"title: QOVA Velto \u2014 4 pages")

    # The figures are recorded, not judged: timing belongs to benchmarks.
    folder = pathlib.Path(os.environ.get("VELTO_E2E_ARTIFACTS", "artifacts"))
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "shell_ui_20mb.json").write_text(
        json.dumps({"type_and_open_seconds_after_small_capture": small,
                    "type_and_open_seconds_after_20mb_capture": after_big}))
