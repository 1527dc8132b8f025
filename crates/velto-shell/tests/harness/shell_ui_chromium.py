"""The shell in Chromium, the engine family WebView2 brings on Windows: the page served with the
harness's stand-in host (serve.py, host_stub.js) in Debian's Chromium, headless, driven through
chromedriver with real key and pointer input -- open, load, select, preview, source, copy,
close, and an open the host denies.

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
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import serve  # noqa: E402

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
