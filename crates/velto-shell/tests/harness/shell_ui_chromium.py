"""The shell in Chromium, the engine family WebView2 brings on Windows: the page served with the
harness's stand-in host (serve.py, host_stub.js) in Debian's Chromium, headless, driven through
chromedriver with real key and pointer input -- open, load, select, preview, source, copy,
close, and an open the host denies; the same with the keyboard alone; and axe-core's checks
(from the npm registry, test_tools.py) in each of the shell's states, light and dark.

    python3 -m pytest -q -p no:cacheprovider shell_ui_chromium.py

VELTO_E2E_ARTIFACTS names the folder for the screenshot (default: artifacts).
"""

import http.server
import os
import pathlib
import shutil
import sys
import tempfile
import threading

import pytest
from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import serve  # noqa: E402
import test_tools  # noqa: E402

TOKEN = "QV-chromium-harness-token"


@pytest.fixture(scope="module")
def shell_url():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), serve.Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    yield base, f"{base}/shell/?api=http://127.0.0.1:4000&token={TOKEN}"
    server.shutdown()


@pytest.fixture
def browser(shell_url):
    profile = tempfile.mkdtemp(prefix="velto-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    # As root Chromium needs --no-sandbox; the rest keeps it quiet and off the network.
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-quic", "--disable-dev-shm-usage",
                 "--window-size=1440,900", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    try:
        base, _ = shell_url
        driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": base, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def wait(driver, what, condition, timeout=20):
    # The shell redraws its lists on every event: an element found a moment ago may be gone
    # by the time its text is read, which only means "look again".
    waiting = WebDriverWait(driver, timeout, ignored_exceptions=(StaleElementReferenceException,))
    return waiting.until(lambda d: condition(d), message=what)


def text(driver, css):
    return driver.find_element(By.CSS_SELECTOR, css).text


def type_address(driver, address):
    field = driver.find_element(By.ID, "url-input")
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(address, Keys.ENTER)


def rows(driver):
    return [li.get_attribute("data-page-id")
            for li in driver.find_elements(By.CSS_SELECTOR, "#page-list li")]


def open_page(driver, address, page_id):
    type_address(driver, address)
    row = f'#page-list li[data-page-id="{page_id}"] .page-title'
    # The row appears on "open" and takes the page's title on "load".
    wait(driver, f"page {page_id} loaded",
         lambda d: d.find_elements(By.CSS_SELECTOR, row) and
         text(d, row) == f"Page {page_id} & friends")


def select(driver, page_id):
    driver.find_element(By.CSS_SELECTOR, f'#page-list li[data-page-id="{page_id}"] .page-main').click()
    wait(driver, f"page {page_id} selected",
         lambda d: text(d, "#capture-title") == f"Page {page_id} & friends")


def test_open_select_preview_source_copy_close_and_denied(browser, shell_url):
    driver = browser
    driver.get(shell_url[1])
    wait(driver, "the shell's first list request answered",
         lambda d: d.find_elements(By.CSS_SELECTOR, "#log-list li"))
    assert text(driver, "#token-state").startswith("present")
    assert text(driver, "#api-base") == "http://127.0.0.1:4000"
    assert TOKEN not in driver.find_element(By.TAG_NAME, "body").get_attribute("outerHTML")

    # Open and load: the first capture is shown on its own.
    open_page(driver, "http://127.0.0.1:8301/docs", 1)
    wait(driver, "first capture shown", lambda d: text(d, "#capture-title") == "Page 1 & friends")
    # An address without a scheme is completed before it is sent.
    open_page(driver, "127.0.0.1:8301/reports/q3", 2)
    assert rows(driver) == ["1", "2"]
    assert text(driver, "#page-count") == "2 / 8"
    assert driver.title == "QOVA Velto \u2014 2 pages"

    # Select the second page: its capture in the sandboxed preview.
    select(driver, 2)
    assert text(driver, "#capture-url") == "https://127.0.0.1:8301/reports/q3"
    frame = driver.find_element(By.ID, "preview")
    assert frame.get_attribute("sandbox") == ""
    driver.switch_to.frame(frame)
    wait(driver, "preview drawn", lambda d: d.find_elements(By.TAG_NAME, "h1"))
    assert driver.find_element(By.TAG_NAME, "h1").text == "Page 2 & friends"
    driver.switch_to.default_content()

    # Source: the capture as text, never as markup.
    driver.find_element(By.ID, "tab-source").click()
    wait(driver, "source shown",
         lambda d: d.find_element(By.ID, "panel-source").is_displayed() and
         text(d, "#source").startswith("<!DOCTYPE html>"))
    source = driver.execute_script("return document.getElementById('source').textContent")
    assert "<title>Page 2 &amp; friends</title>" in source
    assert "https://127.0.0.1:8301/reports/q3" in source
    assert driver.find_element(By.ID, "tab-source").get_attribute("aria-selected") == "true"
    assert not driver.find_element(By.ID, "panel-preview").is_displayed()
    driver.find_element(By.ID, "tab-preview").click()
    wait(driver, "preview back", lambda d: d.find_element(By.ID, "panel-preview").is_displayed())

    # Copy: the whole capture on the clipboard, read back as a paste would.
    driver.find_element(By.ID, "copy-html").click()
    wait(driver, "copy confirmed", lambda d: text(d, "#copy-status").startswith("Copied"))
    copied = driver.execute_async_script(
        "const done = arguments[0]; navigator.clipboard.readText().then(done, e => done('ERR ' + e));")
    assert copied.startswith("<!DOCTYPE html>") and copied.endswith("</html>")
    assert copied == source

    # Close the first page by its row's close button.
    driver.find_element(By.CSS_SELECTOR, '#page-list li[data-page-id="1"] [data-action="close"]').click()
    wait(driver, "page 1 closed", lambda d: rows(d) == ["2"])
    assert text(driver, "#page-count") == "1 / 8"
    assert text(driver, "#capture-title") == "Page 2 & friends"

    # An address the shell refuses by itself is never sent.
    type_address(driver, "ftp://example.com/file")
    wait(driver, "local refusal shown",
         lambda d: "error" in d.find_element(By.ID, "open-feedback").get_attribute("class"))
    assert rows(driver) == ["2"]

    # A denied open: the host refuses the ninth page, and the shell says why.
    for page_id in range(3, 10):
        open_page(driver, f"https://site{page_id}.example/home", page_id)
    assert text(driver, "#page-count") == "8 / 8"
    type_address(driver, "https://site10.example/home")
    wait(driver, "denial shown",
         lambda d: text(d, "#open-feedback") == "Refused: page window cap (8) reached")
    assert len(rows(driver)) == 8
    newest = driver.find_element(By.CSS_SELECTOR, "#log-list li").text
    assert "denied" in newest
    assert "https://site10.example/home \u2014 page window cap (8) reached" in newest

    folder = pathlib.Path(os.environ.get("VELTO_E2E_ARTIFACTS", "artifacts"))
    folder.mkdir(parents=True, exist_ok=True)
    driver.save_screenshot(str(folder / "shell_ui_chromium.png"))

    # Nothing went wrong in the page: no script error, no policy violation.
    problems = [entry for entry in driver.get_log("browser")
                if entry["level"] == "SEVERE" and "favicon.ico" not in entry["message"]]
    assert problems == []


# --- accessibility -------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def axe_source():
    return test_tools.axe_source()


def axe_problems(driver, axe_source):
    """axe-core's serious and critical violations in the shell as it is now, as "rule: element"
    texts. The preview frame holds a captured page, not the shell: it is left out."""
    if not driver.execute_script("return typeof window.axe === 'object'"):
        driver.execute_script(axe_source)
    result = driver.execute_async_script(
        "const done = arguments[0];"
        "axe.run(document, {iframes: false, resultTypes: ['violations']})"
        ".then(r => done(r.violations.map(v => ({id: v.id, impact: v.impact,"
        "  nodes: v.nodes.map(n => n.target.join(' '))}))), e => done('ERR ' + e));")
    assert not isinstance(result, str), result
    return [f"{v['id']} ({v['impact']}): {node}" for v in result
            if v["impact"] in ("serious", "critical") for node in v["nodes"]]


def colour_scheme(driver, scheme):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": scheme}]})


def test_axe_finds_no_serious_or_critical_violation_in_any_state(browser, shell_url, axe_source):
    driver = browser
    driver.get(shell_url[1])
    wait(driver, "the shell's first list request answered",
         lambda d: d.find_elements(By.CSS_SELECTOR, "#log-list li"))
    states = {}

    def check(name):
        for scheme in ("light", "dark"):
            colour_scheme(driver, scheme)
            states[f"{name}, {scheme}"] = axe_problems(driver, axe_source)

    check("empty")
    open_page(driver, "http://127.0.0.1:8301/docs", 1)
    open_page(driver, "127.0.0.1:8301/reports/q3", 2)
    select(driver, 2)
    check("two pages, preview")
    driver.find_element(By.ID, "tab-source").click()
    wait(driver, "source shown", lambda d: d.find_element(By.ID, "panel-source").is_displayed())
    check("source")
    type_address(driver, "ftp://example.com/file")
    wait(driver, "local refusal shown",
         lambda d: "error" in d.find_element(By.ID, "open-feedback").get_attribute("class"))
    check("refused address")
    colour_scheme(driver, "light")
    assert {name: found for name, found in states.items() if found} == {}


def focused(driver):
    """The focused element's id, or its role/class when it has none, and whether a focus ring
    is drawn around it."""
    return driver.execute_script(
        "const e = document.activeElement; const s = getComputedStyle(e);"
        "return [e.id || e.getAttribute('role') || e.className || e.tagName,"
        "        s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0];")


def keys(driver, *sequence):
    ActionChains(driver).send_keys(*sequence).perform()


def tab_to(driver, wanted, limit=12, back=False):
    """Presses Tab (Shift+Tab when `back`) until the focused element is `wanted` (an id or a
    class); every stop on the way must show its focus. Returns the stops."""
    stops = []
    for _ in range(limit):
        if back:
            ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
        else:
            keys(driver, Keys.TAB)
        name, ring = focused(driver)
        stops.append(name)
        assert ring, f"no visible focus on {name} (stops: {stops})"
        if name == wanted:
            return stops
    raise AssertionError(f"Tab never reached {wanted}: {stops}")


def record_announcements(driver):
    driver.execute_script(
        "const region = document.getElementById('log-announce'); window.__announced = [];"
        "new MutationObserver(() => window.__announced.push(region.textContent))"
        ".observe(region, {childList: true, characterData: true, subtree: true});")


def announced(driver):
    """Every text the live region has held since `record_announcements`."""
    return driver.execute_script("return window.__announced")


def test_keyboard_alone_opens_moves_closes_switches_tabs_and_reads_the_log(browser, shell_url):
    driver = browser
    driver.get(shell_url[1])
    wait(driver, "the shell's first list request answered",
         lambda d: d.find_elements(By.CSS_SELECTOR, "#log-list li"))
    # Nothing is focused at start (no blinking caret), yet typing goes to the address field.
    assert driver.execute_script("return document.activeElement === document.body")
    record_announcements(driver)
    keys(driver, "http://127.0.0.1:8301/docs", Keys.ENTER)
    wait(driver, "page 1 opened by typing", lambda d: rows(d) == ["1"])
    wait(driver, "its opening announced", lambda d: "#1 opened http://127.0.0.1:8301/docs" in announced(d))
    wait(driver, "its load announced", lambda d: any(a.startswith("#1 loaded ") for a in announced(d)))
    assert focused(driver)[0] == "url-input"  # the announcement took no focus
    keys(driver, "/")
    assert focused(driver)[0] == "url-input"
    keys(driver, "http://127.0.0.1:8301/two", Keys.ENTER)
    wait(driver, "page 2 loaded",
         lambda d: d.find_elements(By.CSS_SELECTOR, '#page-list li[data-page-id="2"] .page-title') and
         text(d, '#page-list li[data-page-id="2"] .page-title') == "Page 2 & friends")
    assert focused(driver)[0] == "url-input"

    # Into the list: one stop for it, the arrows move through its rows.
    stops = tab_to(driver, "page-main")
    assert stops[-2:] == ["refresh", "page-main"], stops
    first = driver.execute_script("return document.activeElement.closest('li').dataset.pageId")
    keys(driver, Keys.ARROW_DOWN)
    assert driver.execute_script("return document.activeElement.closest('li').dataset.pageId") != first
    keys(driver, Keys.HOME)
    assert driver.execute_script("return document.activeElement.closest('li').dataset.pageId") == "1"
    keys(driver, Keys.END, Keys.ENTER)
    wait(driver, "page 2 selected", lambda d: text(d, "#capture-title") == "Page 2 & friends")
    # Past the row's close button Tab leaves the list: the other row is not a stop of its own.
    stops = tab_to(driver, "tab-preview")
    assert stops == ["page-close", "copy-html", "tab-preview"], stops

    # The tabs: arrows switch and show the panel, Tab goes into the panel shown.
    keys(driver, Keys.ARROW_RIGHT)
    assert focused(driver)[0] == "tab-source"
    wait(driver, "source shown", lambda d: d.find_element(By.ID, "panel-source").is_displayed())
    assert driver.find_element(By.ID, "tab-source").get_attribute("aria-selected") == "true"
    assert not driver.find_element(By.ID, "panel-preview").is_displayed()
    tab_to(driver, "source", limit=1)
    tab_to(driver, "tab-source", limit=1, back=True)
    keys(driver, Keys.ARROW_LEFT)
    assert focused(driver)[0] == "tab-preview"
    wait(driver, "preview shown", lambda d: d.find_element(By.ID, "panel-preview").is_displayed())
    keys(driver, Keys.END)
    assert focused(driver)[0] == "tab-source"
    keys(driver, Keys.HOME)
    assert focused(driver)[0] == "tab-preview"

    # Back to the list and close the selected page with Delete: focus stays in the list.
    tab_to(driver, "page-main", back=True)
    closing = driver.execute_script("return document.activeElement.closest('li').dataset.pageId")
    keys(driver, Keys.DELETE)
    wait(driver, f"page {closing} closed", lambda d: closing not in rows(d) and len(rows(d)) == 1)
    assert focused(driver)[0] == "page-main"
    wait(driver, "the close announced", lambda d: announced(d)[-1] == f"#{closing} closed")

    # The event log: a stop of its own, scrolled by the keyboard, newest first.
    tab_to(driver, "log-list", limit=20)
    entries = driver.find_elements(By.CSS_SELECTOR, "#log-list li")
    assert f"#{closing} closed" in entries[0].text
    assert any("#1 opened http://127.0.0.1:8301/docs" in e.text for e in entries)
