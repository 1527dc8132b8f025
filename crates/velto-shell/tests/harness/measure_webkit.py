#!/usr/bin/python3
"""Measures the shell's handling of a 20 MB capture in WebKitGTK, the engine the
launcher uses on Linux. Serves the harness (serve.py) with the "big" scenario,
loads it in a WebKit web view, and prints the user-timing entries the shell
records for its last capture. Run under a display, e.g.

    xvfb-run -a /usr/bin/python3 measure_webkit.py [runs]
"""
import json
import pathlib
import socket
import subprocess
import sys
import time

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("WebKit", "6.0")
from gi.repository import GLib, Gtk, WebKit  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
PORT = 8419
READ = ("JSON.stringify(['velto-load-handler','velto-load-frame'].map(n => "
        "performance.getEntriesByName(n)[0]?.duration ?? null).concat("
        "[document.getElementById('harness-report')?.textContent ?? null, document.title, "
        "document.querySelectorAll('#log-list li').length]))")


def measure_once():
    loop = GLib.MainLoop()
    result = {}
    window = Gtk.Window(default_width=1440, default_height=900)
    view = WebKit.WebView()
    window.set_child(view)
    window.present()

    def read_back():
        def done(v, res):
            value = json.loads(v.evaluate_javascript_finish(res).to_string())
            if value[2] is not None:  # the scenario has finished
                result["value"] = value
                loop.quit()

        view.evaluate_javascript(READ, -1, None, None, None, done)
        return True  # poll again until the scenario reports

    view.load_uri(f"http://127.0.0.1:{PORT}/shell/?api=http://127.0.0.1:4000&token=QV-measure")
    source = GLib.timeout_add(1000, read_back)
    loop.run()
    GLib.source_remove(source)
    window.destroy()
    return result["value"]


def wait_for_server(server, timeout=30):
    """Returns once the server accepts connections; raises if it ended or never did."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
            return
        except OSError:
            if server.poll() is not None:
                raise SystemExit(f"serve.py ended with status {server.returncode}")
            if time.monotonic() > deadline:
                raise SystemExit(f"serve.py did not listen on 127.0.0.1:{PORT} within {timeout} s")
            time.sleep(0.1)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    server = subprocess.Popen([sys.executable, str(HERE / "serve.py"), str(PORT), "big"])
    try:
        wait_for_server(server)
        for _ in range(runs):
            value = measure_once()
            print(value)
            handler, frame = value[0], value[1]
            print(f"20 MB load event: handler {handler:.1f} ms, until next frame {frame:.1f} ms")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    Gtk.init()
    main()
