"""What no page and no shell is granted: every power a document asks for is refused with one line
per kind per document, printing opens no dialog, fullscreen never takes the screen, frames hand no
address to the system, and a bad certificate fails the load with a line naming the host."""

import http.server
import json
import os
import re
import shutil
import ssl
import subprocess
import threading

import pytest

from conftest import HERE, Launcher, _required_env, page_html, wait_until

REPORT = ("function report(o){return fetch('/e2e/report',{method:'POST',"
          "headers:{'Content-Type':'text/plain'},body:JSON.stringify(o)});}")

# Asks `count` times for each kind and reports, once every ask has its answer, what each kind got.
ASK_EVERYTHING = """
function askEverything(count, where, kinds) {
  const got = {};
  let answered = 0;
  const done = (kind, outcome) => {
    got[kind] = got[kind] || outcome;
    if (++answered === count * kinds.length) report({type: 'asked', where, got});
  };
  const ask = {
    geolocation: () => navigator.geolocation.getCurrentPosition(
        () => done('geolocation', 'granted'), e => done('geolocation', 'error ' + e.code)),
    camera: () => navigator.mediaDevices.getUserMedia({video: true})
        .then(() => done('camera', 'granted'), e => done('camera', e.name)),
    microphone: () => navigator.mediaDevices.getUserMedia({audio: true})
        .then(() => done('microphone', 'granted'), e => done('microphone', e.name)),
  };
  for (const kind of kinds) {
    for (let i = 0; i < count; ++i) {
      try {
        ask[kind]();
      } catch (e) {
        done(kind, 'threw ' + e.name);
      }
    }
  }
}
"""

# A frame the shell makes itself: it must not run.
SHELL_DATA_FRAME = ("addEventListener('message',e=>report({type:'frame-ran',data:String(e.data)}));"
                    "const f=document.createElement('iframe');"
                    "f.src='data:text/html,<script>parent.postMessage(1,\\'*\\')<\\/script>';"
                    "document.body.appendChild(f);")

# What needs a click, one click each: fullscreen, then pointer lock, then a thousand asks to
# show notifications; each outcome reported.
ASK_ON_CLICK = """
function askOnClick(where) {
  let clicks = 0;
  document.addEventListener('pointerlockerror',
      () => report({type: 'pointer', where, got: 'error'}));
  document.addEventListener('pointerlockchange', () => report({type: 'pointer', where,
      got: document.pointerLockElement ? 'locked' : 'unlocked'}));
  document.addEventListener('click', () => {
    ++clicks;
    if (clicks === 1 && !document.documentElement.requestFullscreen) {
      report({type: 'fullscreen', where, got: 'error: no fullscreen API'});
    } else if (clicks === 1) {
      document.documentElement.requestFullscreen().then(
          () => report({type: 'fullscreen', where, got: 'entered', width: innerWidth}),
          e => report({type: 'fullscreen', where, got: 'error ' + e.name}));
    } else if (clicks === 2) {
      document.body.requestPointerLock();
    } else if (clicks === 3) {
      const got = new Set();
      let answered = 0;
      for (let i = 0; i < 1000; ++i) {
        Notification.requestPermission().then(p => {
          got.add(p);
          if (++answered === 1000) report({type: 'notifications', where, got: [...got]});
        });
      }
    }
  });
  report({type: 'clickable', where});
}
"""

# Asked for without a click; the engine refuses notifications itself unless a click asks.
KINDS = ["geolocation", "camera", "microphone"]
# Without a capture device the engine answers getUserMedia itself, before anyone is asked.
NO_DEVICE = ("OverconstrainedError", "NotFoundError")
HANDLERS = ["xdg-open", "xdg-email", "gio", "gnome-open", "kde-open", "kde-open5", "exo-open",
            "sensible-browser", "x-www-browser"]


def script_page(title, body):
    return page_html(title, "<script>" + REPORT + body + "</script>")


class OtherOrigin:
    """A second loopback origin: a frame from it asks for powers and tells its parent."""

    def __init__(self):
        frame = page_html("FRAME", "<script>function report(o){parent.postMessage(o,'*')}"
                          + ASK_EVERYTHING + "askEverything(50,'frame',['geolocation','camera'])"
                          "</script>").encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(frame)))
                self.end_headers()
                self.wfile.write(frame)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


class SelfSignedServer:
    """An https server on 127.0.0.1 whose certificate nobody signed; it notes every request
    that gets as far as HTTP."""

    def __init__(self, folder):
        key, cert = folder / "key.pem", folder / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                       check=True, capture_output=True, timeout=60)
        self.requests = []
        requests = self.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                requests.append(self.path)
                body = page_html("SECRET-FORM").encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # the engine drops the handshake: expected

        self.server = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.base = f"https://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


class FullscreenWm:
    """The display's stand-in window manager for fullscreen requests (fullscreen_wm.cpp)."""

    def __init__(self, screen):
        tool = _required_env("VELTO_E2E_FULLSCREEN_WM")
        self.proc = subprocess.Popen([tool], env=screen.env, stdout=subprocess.PIPE,
                                     text=True)
        assert self.proc.stdout.readline().strip() == "ready"
        self.cond = threading.Condition()
        self.fullscreened = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.fullscreened.append(line.split()[1])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def shell_that_runs_scripts(tmp, backend):
    """The test shell, plus a command that runs script in it (the shell's own document)."""
    web = tmp / "shell-web"
    shutil.copytree(HERE / "web", web)
    index = web / "index.html"
    index.write_text(index.read_text().replace(
        'if ("post" in command)', 'if ("script" in command) (0, eval)(command.script);\n'
        '        if ("post" in command)', 1))
    return web


def fake_handlers(folder):
    """Every program a desktop hands an address to, each leaving a marker when run."""
    folder.mkdir()
    markers = folder / "markers"
    markers.mkdir()
    for name in HANDLERS:
        program = folder / name
        program.write_text(f"#!/bin/sh\necho \"$@\" > '{markers}/{name}'\n")
        program.chmod(0o755)
    return markers


@pytest.fixture(scope="module")
def run(screen, backend, tmp_path_factory):
    backend.reset()
    tmp = tmp_path_factory.mktemp("powers")
    wm = FullscreenWm(screen)
    other = OtherOrigin()
    secure = SelfSignedServer(tmp)
    backend.pages.update({
        "/pw/asks.html": script_page("ASKS",
                                     ASK_EVERYTHING + f"askEverything(1000,'page',{KINDS})"),
        "/pw/click.html": script_page("CLICK", ASK_ON_CLICK + "askOnClick('page')"),
        "/pw/print.html": script_page(
            "PRINT", "onload=()=>setTimeout(()=>{report({type:'printing'});"
                     "for(let i=0;i<3;++i)window.print();report({type:'printed'})},100)"),
        "/pw/cross-origin.html": page_html(
            "CROSS", "<script>" + REPORT + "addEventListener('message',e=>report(e.data))</script>"
            f"<iframe allow='geolocation; camera; microphone' src='{other.base}/frame.html'>"
            "</iframe>"),
        # The engine builds a menu only once the page's own handler is done: the print the
        # handler leaves for later reaches the launcher after the menu was decided.
        "/pw/menu.html": page_html(
            "MENU", "<a id='l' href='/pw/elsewhere.html' style='font-size:60px'>LINK</a><br>"
            "<textarea id='t' style='font-size:40px'>some text</textarea><script>" + REPORT +
            "addEventListener('contextmenu',e=>{report({type:'menu',on:e.target.id});"
            "if(e.target.id==='l')setTimeout(()=>window.print(),0)})</script>"),
        "/pw/frame-schemes.html": page_html(
            "SCHEMES", "<iframe name='f' src='about:blank'></iframe>"
            "<a id='m' href='mailto:someone@example.org' target='f'>m</a><script>" + REPORT +
            "setTimeout(()=>{document.getElementById('m').click();"
            "const g=document.createElement('iframe');g.src='x-velto-e2e:frame?probe=1';"
            "document.body.appendChild(g);"
            "frames['f'].location.href='tel:+15550100';},300);"
            "setTimeout(()=>report({type:'still-here',href:location.href}),1500)</script>"),
    })
    markers = fake_handlers(tmp / "bin")
    launcher = Launcher(tmp, ["--api", backend.base], screen.display,
                        {"PATH": f"{tmp / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}"},
                        web=shell_that_runs_scripts(tmp, backend))
    backend.wait_report(lambda r: r.get("type") == "hello", timeout=90)
    launcher.wm, launcher.other, launcher.secure, launcher.markers = wm, other, secure, markers
    yield launcher
    launcher.stop()
    wm.stop()
    other.server.shutdown()
    secure.server.shutdown()


def lines_since(run, before, pattern):
    regex = re.compile(pattern)
    return [line for line in run.ours()[before:] if regex.fullmatch(line)]


def xdotool(screen, *args):
    return subprocess.run(["xdotool", *args], env=screen.env, capture_output=True, text=True,
                          timeout=20, check=True).stdout


def size_of(screen, window):
    geometry = dict(line.split("=", 1) for line in xdotool(
        screen, "getwindowgeometry", "--shell", str(window)).split())
    return int(geometry["WIDTH"]), int(geometry["HEIGHT"])


def click_into(screen, window):
    # No window manager stacks or focuses windows here: raise and focus the one wanted first
    # (the engine grants pointer lock, and so asks for it, only in a focused view).
    xdotool(screen, "windowraise", str(window))
    xdotool(screen, "windowfocus", "--sync", str(window))
    xdotool(screen, "mousemove", "--window", str(window), "60", "60", "click", "1")


def check_asked(run, before, who, got):
    """The answers the document got, and one line for each kind that reached the launcher."""
    assert got["geolocation"] == "error 1"
    for kind in KINDS:
        reached = kind not in ("camera", "microphone") or got[kind] not in NO_DEVICE
        if reached:
            assert got[kind] in ("error 1", "NotAllowedError"), (kind, got)
        line = f"{who} asked for {kind}: refused"
        assert lines_since(run, before, re.escape(line)) == ([line] if reached else []), (
            run.ours()[before:])


def test_a_page_asking_a_thousand_times_is_refused_with_one_line_per_kind(run, backend):
    before = len(run.ours())
    mark = backend.mark()
    page = backend.open_page(backend.url("/pw/asks.html"))
    try:
        _, asked = backend.wait_report(lambda r: r.get("type") == "asked", after=mark, timeout=60)
        # Each refusal's line is written before the page hears of it.
        check_asked(run, before, f"page {page}", asked["got"])
    finally:
        backend.close_page(page)


def test_a_new_document_of_the_page_gets_its_own_lines(run, backend):
    before = len(run.ours())
    mark = backend.mark()
    backend.pages["/pw/asks-then-next.html"] = script_page(
        "NEXT", ASK_EVERYTHING + "const told=report;"
        "report=o=>told(o).then(()=>{location.href='/pw/asks.html'});"
        "askEverything(20,'page',['geolocation']);")
    page = backend.open_page(backend.url("/pw/asks-then-next.html"))
    try:
        backend.wait_report(lambda r: r.get("type") == "asked" and len(r["got"]) == len(KINDS),
                            after=mark, timeout=60)
        assert len(lines_since(run, before, f"page {page} asked for geolocation: refused")) == 2
    finally:
        backend.close_page(page)


def test_a_frame_of_another_origin_is_refused_too(run, backend):
    before = len(run.ours())
    mark = backend.mark()
    page = backend.open_page(backend.url("/pw/cross-origin.html"))
    try:
        _, asked = backend.wait_report(lambda r: r.get("type") == "asked", after=mark, timeout=60)
        assert asked["where"] == "frame"
        assert asked["got"]["geolocation"] == "error 1"
        assert asked["got"]["camera"] in ("NotAllowedError", *NO_DEVICE)
        line = f"page {page} asked for geolocation: refused"
        assert lines_since(run, before, re.escape(line)) == [line]
    finally:
        backend.close_page(page)


def test_a_page_asking_while_its_window_closes_leaves_the_launcher_well(run, backend):
    backend.pages["/pw/flood.html"] = script_page(
        "FLOOD", "setInterval(()=>{for(let i=0;i<50;++i)"
                 "navigator.geolocation.getCurrentPosition(()=>{},()=>{})},1)")
    before = len(run.ours())
    page = backend.open_page(backend.url("/pw/flood.html"))
    run.wait_line(re.escape(f"page {page} asked for geolocation: refused"), after=before)
    backend.close_page(page)
    # Still answering, with the one line the document earned and no toolkit complaint.
    mark = backend.mark()
    backend.post({"cmd": "list_pages"})
    backend.wait_event("snapshot", after=mark)
    assert run.proc.poll() is None
    line = f"page {page} asked for geolocation: refused"
    assert lines_since(run, before, re.escape(line)) == [line]
    assert run.engine_faults() == []


def test_print_opens_no_dialog(run, backend, screen):
    windows_before = set(screen.windows("."))
    before = len(run.ours())
    mark = backend.mark()
    page = backend.open_page(backend.url("/pw/print.html"))
    try:
        # The page goes on once print() returned; the line is written where a dialog would
        # otherwise open.
        backend.wait_report(lambda r: r.get("type") == "printed", after=mark, timeout=30)
        run.wait_line(re.escape(f"page {page} asked for print: refused"), after=before)
        assert lines_since(run, before, f"page {page} asked for print: refused") == [
            f"page {page} asked for print: refused"]
        new = set(screen.windows(".")) - windows_before
        titles = [xdotool(screen, "getwindowname", str(w)).strip() for w in new]
        assert [t for t in titles if not t.endswith(" - QOVA Velto")] == []
        assert len(titles) == 1
    finally:
        backend.close_page(page)


def clicks_ask(run, backend, screen, window, who, mark, before):
    """Clicks three times into `window`, each click's ask answered before the next; gives the
    fullscreen outcome."""
    click_into(screen, window)
    _, fullscreen = backend.wait_report(lambda r: r.get("type") == "fullscreen", after=mark)
    click_into(screen, window)
    _, pointer = backend.wait_report(lambda r: r.get("type") == "pointer", after=mark)
    assert pointer["got"] == "error"
    run.wait_line(re.escape(f"{who} asked for pointer lock: refused"), after=before)
    click_into(screen, window)
    _, notifications = backend.wait_report(lambda r: r.get("type") == "notifications",
                                           after=mark)
    assert notifications["got"] == ["denied"]
    for kind in ("pointer lock", "notifications"):
        line = f"{who} asked for {kind}: refused"
        assert lines_since(run, before, re.escape(line)) == [line], run.ours()[before:]
    return fullscreen


def test_pointer_lock_and_notifications_are_refused_and_fullscreen_stays_in_the_window(
        run, backend, screen):
    before = len(run.ours())
    mark = backend.mark()
    page = backend.open_page(backend.url("/pw/click.html"))
    try:
        backend.wait_report(lambda r: r.get("type") == "clickable", after=mark)
        (window,) = screen.wait_windows(r"^127\.0\.0\.1:[0-9]+ - QOVA Velto$", 1)
        size = size_of(screen, window)
        asked_wm = len(run.wm.fullscreened)
        fullscreen = clicks_ask(run, backend, screen, window, f"page {page}", mark, before)
        # The element fills the view at most: the window manager was never asked, the window
        # kept its size.
        assert fullscreen["got"] == "entered"
        assert fullscreen["width"] <= size[0] < 1920
        assert run.wm.fullscreened[asked_wm:] == []
        assert size_of(screen, window) == size
        assert lines_since(run, before, f"page {page} asked for fullscreen: refused") == []
    finally:
        backend.close_page(page)


def popups(screen):
    """The override-redirect windows on the screen that are shown: menus, as (id, size)."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], env=screen.env,
                             capture_output=True, text=True, timeout=10, check=True).stdout
    shown = set()
    for window in re.findall(r"^\s+(0x[0-9a-f]+)", listing, re.M):
        looked = subprocess.run(["xwininfo", "-id", window], env=screen.env,
                                capture_output=True, text=True, timeout=10)
        # A window gone since the listing is not shown; any other failure is no answer.
        if looked.returncode != 0 and "BadWindow" not in looked.stderr:
            raise AssertionError(f"xwininfo -id {window} failed: {looked.stderr.strip()}")
        info = looked.stdout
        if "IsViewable" in info and "Override Redirect State: yes" in info:
            size = re.search(r"Width: (\d+).*?Height: (\d+)", info, re.S)
            shown.add((window, size.groups() if size else None))
    return shown


def test_the_context_menu_of_a_link_offers_nothing_and_of_text_only_editing(run, backend, screen):
    before = len(run.ours())
    mark = backend.mark()
    page = backend.open_page(backend.url("/pw/menu.html"))
    try:
        (window,) = screen.wait_windows(r"^127\.0\.0\.1:[0-9]+ - QOVA Velto$", 1)
        already = popups(screen)
        xdotool(screen, "windowraise", str(window))
        xdotool(screen, "windowfocus", "--sync", str(window))
        xdotool(screen, "mousemove", "--window", str(window), "30", "30", "click", "3")
        backend.wait_report(lambda r: r.get("type") == "menu" and r["on"] == "l", after=mark)
        run.wait_line(re.escape(f"page {page} asked for print: refused"), after=before)
        # The link's menu was decided; now a menu that must show (the editing entries of a
        # text field), and every menu seen until it does.
        seen = popups(screen) - already
        xdotool(screen, "mousemove", "--window", str(window), "40", "110", "click", "3")

        def text_menu_shown():
            seen.update(popups(screen) - already)
            return seen and backend_saw(backend, mark, "t")

        wait_until(text_menu_shown, 20, lambda: f"the text field's menu (seen {seen})")
        assert len(seen) == 1, seen
        xdotool(screen, "key", "Escape")
        # Menus rebuilt from the engine's own entries, without a toolkit complaint.
        assert run.engine_faults() == []
    finally:
        backend.close_page(page)


def backend_saw(backend, mark, target):
    with backend.cond:
        return any(r.get("type") == "menu" and r["on"] == target for r in backend.reports[mark:])


def test_frames_hand_no_address_to_the_system(run, backend):
    before = len(run.ours())
    mark = backend.mark()
    page = backend.open_page(backend.url("/pw/frame-schemes.html"))
    try:
        cancelled = {f"page {page} frame navigation cancelled: '{url}'"
                     for url in ("mailto:someone@example.org", "x-velto-e2e:frame?probe=1",
                                 "tel:+15550100")}
        wait_until(lambda: cancelled <= set(run.ours()[before:]), 20,
                   lambda: f"{sorted(cancelled)} in {run.ours()[before:]}")
        _, still = backend.wait_report(lambda r: r.get("type") == "still-here", after=mark)
        assert still["href"] == backend.url("/pw/frame-schemes.html")
        assert list(run.markers.iterdir()) == []
    finally:
        backend.close_page(page)


def test_a_bad_certificate_fails_the_load_with_a_line_naming_the_host(run, backend):
    before = len(run.ours())
    page = backend.open_page(run.secure.base + "/form.html")
    try:
        run.wait_line(re.escape(f"page {page} certificate error for '127.0.0.1': load failed"),
                      after=before)
        assert run.secure.requests == []
    finally:
        backend.close_page(page)


def shell_script(backend, script):
    with backend.cond:
        backend.commands.append({"script": script})


def test_the_shell_is_refused_the_same_and_gets_no_fullscreen(run, backend, screen):
    api = json.dumps(backend.base + "/e2e/report")
    prelude = (f"var report=o=>fetch({api},{{method:'POST',headers:{{'Content-Type':'text/plain'}},"
               "body:JSON.stringify(o)});")
    before = len(run.ours())
    mark = backend.mark()
    shell_script(backend, prelude + ASK_EVERYTHING + ASK_ON_CLICK + SHELL_DATA_FRAME
                 + f"askEverything(1000,'shell',{KINDS});askOnClick('shell');"
                 "setTimeout(()=>{window.print();report({type:'printed',where:'shell'})},100)")
    _, asked = backend.wait_report(lambda r: r.get("type") == "asked", after=mark, timeout=60)
    check_asked(run, before, "shell", asked["got"])
    run.wait_line(r"shell view navigation cancelled: 'data:text/html,.*'", after=before)
    backend.wait_report(lambda r: r.get("type") == "printed", after=mark)
    run.wait_line(re.escape("shell asked for print: refused"), after=before)
    backend.wait_report(lambda r: r.get("type") == "clickable", after=mark)
    (window,) = screen.wait_windows("^QOVA Velto$", 1)
    size = size_of(screen, window)
    asked_wm = len(run.wm.fullscreened)
    fullscreen = clicks_ask(run, backend, screen, window, "shell", mark, before)
    # Refused by the engine itself: no element of the shell goes fullscreen, not even inside it.
    assert fullscreen["got"].startswith("error")
    assert run.wm.fullscreened[asked_wm:] == []
    assert size_of(screen, window) == size
    assert lines_since(run, before, re.escape("shell asked for print: refused")) == [
        "shell asked for print: refused"]
    # Seconds have passed since the shell's own data: frame was cancelled: it never ran.
    assert not [r for r in backend.reports[mark:] if r.get("type") == "frame-ran"]
