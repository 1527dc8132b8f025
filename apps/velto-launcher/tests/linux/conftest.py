"""Harness for the launcher's end-to-end tests: Xvfb, a loopback backend serving test pages,
and the real launcher started from a private copy with its own home and XDG folders."""

import http.server
import json
import os
import pathlib
import re
import shutil
import subprocess
import threading
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
PREFIX = "[QOVA Velto] "
BIG_PAGE_BYTES = 4 * 1024 * 1024


def _required_env(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set: run these tests through ctest")
    return value


def wait_until(predicate, timeout, what, interval=0.2):
    """Polls `predicate` until it returns a true value, which is returned; raises after
    `timeout` seconds naming `what` (a text, or a function giving one, called only then so it
    can describe the state at the end). The one polling loop of the end-to-end harnesses."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            described = what() if callable(what) else what
            raise AssertionError(f"timed out after {timeout}s waiting for {described}")
        time.sleep(interval)


def page_html(title, body=""):
    return f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title></head><body>{body}</body></html>"


def build_pages():
    """Test pages by path. Scripts report to /e2e/report on their own origin."""
    report = (
        "function report(o){return fetch('/e2e/report',{method:'POST',"
        "headers:{'Content-Type':'text/plain'},body:JSON.stringify(o)});}"
    )
    filler = "<p>" + ("x" * 1000) + "</p>\n"
    big_body = "<div id='big'>" + filler * (BIG_PAGE_BYTES // len(filler)) + "</div><p id='end'>END-OF-BIG-PAGE</p>"
    return {
        "/pages/a.html": page_html("A", "<p id='a'>page a</p>"),
        "/pages/b.html": page_html("B", "<p id='b'>page b</p>"),
        # Three navigations in one page: nav1 -> nav2 -> big.
        "/pages/nav1.html": page_html(
            "N1", "<p>NAV-ONE</p><script>setTimeout(()=>{location.href='/pages/nav2.html'},700)</script>"
        ),
        "/pages/nav2.html": page_html(
            "N2", "<p>NAV-TWO \"quoted\" \\ back\ttab</p><script>setTimeout(()=>{location.href='/pages/big.html'},700)</script>"
        ),
        "/pages/big.html": page_html("BIG", big_body),
        "/pages/blank.html": page_html(
            "BLANK",
            "<a id='l' href='/pages/b.html?via=blank' target='_blank'>b</a>"
            "<script>document.getElementById('l').click()</script>",
        ),
        "/pages/winopen.html": page_html("WO", "<script>window.open('/pages/b.html?via=open')</script>"),
        "/pages/winopen-ftp.html": page_html("WF", "<script>window.open('ftp://example.invalid/x/')</script>"),
        "/pages/to-file.html": page_html(
            "TF",
            "<script>" + report + "setTimeout(()=>{location.href='file:///etc/hostname'},100);"
            "setTimeout(()=>report({type:'still-here',href:location.href}),1500)</script>",
        ),
        # Loaded in the shell's own view: it must not be able to command the host.
        "/pages/impostor.html": page_html(
            "IMPOSTOR",
            "<script>" + report + "if(window.ipc){window.ipc.postMessage('{\"cmd\":\"list_pages\"}')}"
            "report({type:'impostor',ipc:typeof window.ipc})</script>",
        ),
        "/pages/probe.html": page_html(
            "PROBE",
            "<script>" + report + "fetch('velto://localhost/index.html').then(r=>r.text())"
            ".then(t=>report({type:'probe',read:true,length:t.length}))"
            ".catch(e=>report({type:'probe',read:false,error:String(e)}))</script>",
        ),
    }


class Response:
    """A test page with its own status, type, extra headers or delay (a plain text is an HTML
    page with status 200)."""

    def __init__(self, body=b"", status=200, content_type="text/html; charset=utf-8", headers=(),
                 delay=0.0):
        self.body, self.status, self.content_type = body, status, content_type
        self.headers, self.delay = tuple(headers), delay


class Backend:
    """The loopback HTTP server: test pages, and the API base the test shell talks to."""

    def __init__(self):
        self.pages = build_pages()
        self.cond = threading.Condition()
        self.reports = []
        self.commands = []
        self.requests = []
        backend = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body, content_type="text/html; charset=utf-8", headers=()):
                data = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with backend.cond:
                    backend.requests.append(self.path)
                if path == "/e2e/commands":
                    with backend.cond:
                        pending, backend.commands = backend.commands, []
                    self._send(200, json.dumps(pending), "application/json")
                elif path in backend.pages:
                    page = backend.pages[path]
                    if isinstance(page, Response):
                        time.sleep(page.delay)
                        self._send(page.status, page.body, page.content_type, page.headers)
                    else:
                        self._send(200, page)
                else:
                    self._send(404, "not found", "text/plain")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path == "/e2e/report":
                    with backend.cond:
                        backend.reports.append(json.loads(body))
                        backend.cond.notify_all()
                self._send(204, b"", "text/plain")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return self.base + path

    def reset(self):
        with self.cond:
            self.reports.clear()
            self.commands.clear()
            self.requests.clear()

    def post(self, message):
        """Has the test shell post `message` (text, or an object sent as JSON) to the host."""
        text = message if isinstance(message, str) else json.dumps(message)
        with self.cond:
            self.commands.append({"post": text})

    def navigate_shell(self, url):
        """Has the test shell navigate its own view to `url`."""
        with self.cond:
            self.commands.append({"navigate": url})

    def set_title(self, title):
        with self.cond:
            self.commands.append({"title": title})

    def wait_report(self, predicate, timeout=30, after=0):
        """The first report at index >= `after` that satisfies `predicate`, as (index, report)."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for index in range(after, len(self.reports)):
                    if predicate(self.reports[index]):
                        return index, self.reports[index]
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    kinds = [r.get("detail", {}).get("kind", r.get("type")) for r in self.reports[after:]]
                    raise AssertionError(f"no matching report within {timeout}s; seen: {kinds}")
                self.cond.wait(remaining)

    def wait_event(self, kind, timeout=30, after=0, **members):
        def matches(report):
            if report.get("type") != "event":
                return False
            detail = report["detail"]
            return detail.get("kind") == kind and all(detail.get(k) == v for k, v in members.items())

        return self.wait_report(matches, timeout, after)

    def open_page(self, url, sent=None):
        """Asks for a page window (sending `sent` in place of `url` when given); its page id."""
        mark = self.mark()
        self.post({"cmd": "open_page", "url": sent if sent is not None else url})
        _, report = self.wait_event("open", after=mark, url=url)
        return report["detail"]["page_id"]

    def close_page(self, page_id):
        mark = self.mark()
        self.post({"cmd": "close_page", "page_id": page_id})
        self.wait_event("closed", after=mark, page_id=page_id)

    def events(self, after=0):
        with self.cond:
            return [r["detail"] for r in self.reports[after:] if r.get("type") == "event"]

    def mark(self):
        with self.cond:
            return len(self.reports)


# The window shell, which the launcher opens from beside itself once it is the launcher.
WINDOW_MODULE = "velto-launcher-gtk.so"


def build_window_module():
    return pathlib.Path(_required_env("VELTO_E2E_LAUNCHER")).parent / WINDOW_MODULE


def copy_window_module(exe, module=None):
    """Puts the build's window module (or `module` in its place) beside a copy of the launcher."""
    shutil.copy2(module or build_window_module(), pathlib.Path(exe).parent / WINDOW_MODULE)


class Launcher:
    """One run of the real launcher from a private copy: <tmp>/app/velto-launcher beside
    <tmp>/app/web (the test shell) and its window module, with its own HOME, XDG folders and
    XDG_RUNTIME_DIR. `window_module` gives the file put there as the module (None: none)."""

    def __init__(self, tmp, args, display, extra_env=None, web=HERE / "web",
                 window_module=build_window_module):
        self.tmp = pathlib.Path(tmp)
        app = self.tmp / "app"
        app.mkdir(parents=True)
        self.exe = app / "velto-launcher"
        shutil.copy2(_required_env("VELTO_E2E_LAUNCHER"), self.exe)
        if window_module is not None:
            copy_window_module(self.exe, window_module())
        self.web_root = app / "web"
        shutil.copytree(web, self.web_root)
        self.home = self.tmp / "home"
        self.xdg = {
            "XDG_CONFIG_HOME": self.home / ".config",
            "XDG_DATA_HOME": self.home / ".local/share",
            "XDG_CACHE_HOME": self.home / ".cache",
            "XDG_STATE_HOME": self.home / ".local/state",
            "XDG_RUNTIME_DIR": self.tmp / "runtime",
        }
        for folder in self.xdg.values():
            folder.mkdir(parents=True, exist_ok=True)
        os.chmod(self.xdg["XDG_RUNTIME_DIR"], 0o700)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "LANG": "C.UTF-8",
            # Xvfb has only software GL, with which WebKit leaves composited layers unpainted:
            # the screenshots would show an empty shell.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            **{k: str(v) for k, v in self.xdg.items()},
        }
        if display is not None:
            env["DISPLAY"] = display
        env.update(extra_env or {})
        self.cond = threading.Condition()
        self.lines = []
        self.stdout = b""
        self.proc = subprocess.Popen(
            [str(self.exe), *args],
            cwd=self.tmp,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        self.reader = threading.Thread(target=self._read_stderr, daemon=True)
        self.reader.start()

    def _read_stderr(self):
        for raw in self.proc.stderr:
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def ours(self):
        """Our diagnostic lines (the engine's own warnings left out), prefix removed."""
        with self.cond:
            return [line[len(PREFIX):] for line in self.lines if line.startswith(PREFIX)]

    def engine_faults(self):
        """GLib/GTK/WebKit criticals and errors: signs of a misused toolkit API (the launcher's
        process writes them as its own lines, "Gtk critical: …"; web processes in GLib's form)."""
        own = re.compile(re.escape(PREFIX) + r"(\S+ )?(critical|error): ")
        with self.cond:
            return [line for line in self.lines
                    if "-CRITICAL **" in line or "-ERROR **" in line or own.match(line)]

    def wait_line(self, pattern, timeout=30, after=0):
        """Index (among our lines) and match of the first line at or after `after` that
        matches `pattern` in full."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                ours = [line[len(PREFIX):] for line in self.lines if line.startswith(PREFIX)]
                for index in range(after, len(ours)):
                    match = regex.fullmatch(ours[index])
                    if match:
                        return index, match
                remaining = deadline - time.monotonic()
                if remaining <= 0 or (self.proc.poll() is not None and not self.reader.is_alive()):
                    raise AssertionError(f"no line matching {pattern!r}; lines: {ours[after:][-30:]}")
                self.cond.wait(min(remaining, 0.2))

    def wait_exit(self, timeout=20):
        status = self.proc.wait(timeout=timeout)
        self.reader.join(timeout=5)
        self.stdout = self.proc.stdout.read()
        return status

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Screen:
    """The Xvfb display and the X tools the tests use on it."""

    def __init__(self, display, wm_close):
        self.display = display
        self.wm_close_tool = wm_close
        self.env = {**os.environ, "DISPLAY": display}

    def windows(self, title_regex):
        failed = []

        def look():
            result = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", title_regex],
                env=self.env, capture_output=True, text=True, timeout=10,
            )
            # xdotool ends with 1 and says nothing when no window matches; anything else is a
            # failed look (a window destroyed while the tree is walked gives BadWindow), which
            # must not pass for "no such window": it is looked again.
            if result.returncode in (0, 1) and not result.stderr.strip():
                return ([int(w) for w in result.stdout.split()],)
            failed.append(f"{result.returncode}: {result.stderr.strip()}")
            return None

        [found] = wait_until(look, 10, lambda: f"an xdotool search that works (last: {failed[-1]})")
        return found

    def wait_windows(self, title_regex, count, timeout=20):
        seen = []

        def found():
            seen[:] = self.windows(title_regex)
            return len(seen) == count

        wait_until(found, timeout, lambda: f"{count} windows matching {title_regex!r} (seen {len(seen)})")
        return seen

    def request_close(self, window):
        subprocess.run([self.wm_close_tool, str(window)], env=self.env, check=True, timeout=10)

    def screenshot(self, window, name):
        folder = pathlib.Path(os.environ.get("VELTO_E2E_ARTIFACTS", "artifacts"))
        folder.mkdir(parents=True, exist_ok=True)
        target = folder / name
        # No window manager stacks windows here: raise the one wanted, then grab its area.
        subprocess.run(["xdotool", "windowraise", str(window)], env=self.env, check=True, timeout=10)
        time.sleep(1.0)
        subprocess.run(["import", "-window", str(window), str(target)], env=self.env, check=True, timeout=30)
        return target


@pytest.fixture(scope="session")
def screen():
    wm_close = _required_env("VELTO_E2E_WM_CLOSE")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"],
        pass_fds=(write_fd,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        pytest.fail("Xvfb did not start")
    yield Screen(f":{number}", wm_close)
    xvfb.terminate()
    xvfb.wait(timeout=10)


@pytest.fixture(scope="session")
def backend():
    server = Backend()
    yield server
    server.server.shutdown()


@pytest.fixture
def first(screen, backend, tmp_path):
    """A running launcher with its own user session, its shell loaded: the one a later start
    hands its launch to."""
    backend.reset()
    launcher = Launcher(tmp_path / "a", ["--api", backend.base], screen.display)
    backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    yield launcher
    launcher.stop()


def token_prefix():
    """The launcher's session-token prefix, read from its source so the tests follow it."""
    source = pathlib.Path(_required_env("VELTO_E2E_SOURCE")) / "apps/velto-launcher/src"
    for path in sorted(source.rglob("*.hpp")):
        match = re.search(r'kTokenPrefix\s*=\s*"([A-Z]{2}-)"', path.read_text())
        if match:
            return match.group(1)
    pytest.fail("token prefix not found in the launcher's source")
