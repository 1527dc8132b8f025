"""Pieces shared by the stress and fault tests: the real launcher started with the hardening
test shell (stress/web), and what the tests read about its processes."""

import contextlib
import os
import pathlib
import signal

import pytest

import conftest

HERE = pathlib.Path(__file__).resolve().parent

# These runs take minutes; ctest starts them on their own (velto_stress, velto_faults).
only_when_asked = pytest.mark.skipif(
    not os.environ.get("VELTO_E2E_HARDENING"),
    reason="stress and fault runs are started by their own ctest entries",
)


def start(tmp, args, display, extra_env=None):
    return conftest.Launcher(tmp, args, display, extra_env, web=HERE / "web")


def wait_hello(backend, timeout=90):
    _, hello = backend.wait_report(lambda r: r.get("type") == "hello", timeout=timeout)
    return hello


def shell_events(backend, after=0):
    """Events the shell saw, in the order it saw them (reports travel concurrently)."""
    with backend.cond:
        batches = [r["events"] for r in backend.reports[after:] if r.get("type") == "events"]
    return [e["detail"] for e in sorted((e for b in batches for e in b), key=lambda e: e["seq"])]


def wait_event(backend, kind, after=0, timeout=30, **members):
    """The first shell event of `kind` (with these members) seen after report index `after`."""

    def find():
        for detail in shell_events(backend, after):
            if detail["kind"] == kind and all(detail.get(k) == v for k, v in members.items()):
                return detail
        return None

    return wait_until(find, timeout, f"a {kind} event with {members}", interval=0.05)


# The harness's one polling loop.
wait_until = conftest.wait_until


def open_page(backend, url, timeout=30):
    mark = backend.mark()
    backend.post({"cmd": "open_page", "url": url})
    return wait_event(backend, "open", mark, timeout, url=url)["page_id"]


def close_page(backend, page_id, timeout=30):
    mark = backend.mark()
    backend.post({"cmd": "close_page", "page_id": page_id})
    wait_event(backend, "closed", mark, timeout, page_id=page_id)


def snapshot(backend, timeout=30):
    mark = backend.mark()
    backend.post({"cmd": "list_pages"})
    detail = wait_event(backend, "snapshot", mark, timeout)
    return sorted((p["page_id"], p["url"]) for p in detail["pages"])


def shell_fetch(backend, path, timeout=30):
    """Has the shell fetch velto://localhost/<path>; its report (status and body, or error)."""
    mark = backend.mark()
    with backend.cond:
        backend.commands.append({"fetch": path})
    _, report = backend.wait_report(
        lambda r: r.get("type") == "fetch" and r.get("path") == path, timeout=timeout, after=mark)
    return report


def resident_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError(f"no VmRSS for {pid}")


def descendants(pid):
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def web_processes(pid):
    """The WebKit web processes under the launcher (inside their sandbox, if any)."""
    result = set()
    for child in descendants(pid):
        try:
            if (pathlib.Path(f"/proc/{child}/comm").read_text().strip()).startswith("WebKitWebProc"):
                result.add(child)
        except OSError:
            pass
    return result


def new_web_process(launcher, known=frozenset(), what="a new web process"):
    """The one web process under the launcher that is not in `known`, once there is one."""
    found = wait_until(lambda: web_processes(launcher.proc.pid) - set(known), 20, what)
    assert len(found) == 1, found
    return next(iter(found))


def kill_web_process(launcher, process):
    """Kills one of the launcher's web processes and waits until it is gone."""
    os.kill(process, signal.SIGKILL)
    wait_until(lambda: process not in web_processes(launcher.proc.pid), 10, "the killed process")


def kill(pid):
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGKILL)


def record_figure(name, text):
    """Keeps a measured figure beside the test artifacts, and prints it for the log."""
    folder = pathlib.Path(os.environ.get("VELTO_E2E_ARTIFACTS", "artifacts"))
    folder.mkdir(parents=True, exist_ok=True)
    with open(folder / "hardening-figures.txt", "a", encoding="utf-8") as out:
        out.write(f"{name}: {text}\n")
    print(f"{name}: {text}")
