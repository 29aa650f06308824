#!/usr/bin/python3
"""Opens the demo's report.html in headless Chromium and checks it as a reader sees it.

Checks that every picture loaded (natural width > 0) and none is missing, that
the page fetched nothing, that the timeline holds one slice per asynchronous
request the demo sent (the page's data-async-requests) and spans on more than
one thread, and that a screenshot of the page is not blank. At each window
width checked (1,500 px, and 1,280 px, a common laptop's), the page has no
horizontal scroll and the timeline's right edge, the end of the run, is in
view. The screenshots are kept: SCREENSHOT.png at 1,500 px, and beside it
SCREENSHOT-1280.png.

Usage: scripts/report-check.py REPORT.html SCREENSHOT.png
Chromium and its WebDriver are found on PATH (chromium, chromedriver) unless
RP_CHROMIUM and RP_CHROMEDRIVER name them. scripts/install-deps.sh --browser
installs both and the Python packages used here.
"""

import json
import os
import shutil
import sys
import tempfile
import time

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

PAGE_WIDTHS = (1500, 1280)
MAX_PAGE_HEIGHT = 8000


def find_program(variable, name):
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        sys.exit(f"report-check: {name} not found (set {variable}, or run "
                 "scripts/install-deps.sh --browser)")
    return path


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("RP_CHROMIUM", "chromium")
    # Nothing of the browser's own reaches out: no updates, no sync, no
    # background fetches. The page itself must not need the network either.
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}",
                 f"--window-size={PAGE_WIDTHS[0]},1000"):
        options.add_argument(flag)
    # Chromium's sandbox refuses to run as root; as anyone else it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    # The DevTools network events, to see every request the page makes.
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    service = Service(executable_path=find_program("RP_CHROMEDRIVER", "chromedriver"))
    return webdriver.Chrome(service=service, options=options)


def requests_made(driver, page_url):
    """Every URL the page asked for, other than itself and its data: URIs."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") != "Network.requestWillBeSent":
            continue
        # The browser's own start page asks for its resources too.
        params = message["params"]
        if params.get("documentURL") != page_url:
            continue
        url = params["request"]["url"]
        if url != page_url and not url.startswith("data:"):
            urls.append(url)
    return urls


def check_page(driver, page_url, failures):
    pictures = driver.execute_script(
        "return Array.from(document.images).map("
        "i => [i.alt, i.complete, i.naturalWidth, i.naturalHeight]);")
    if not pictures:
        failures.append("the page shows no pictures")
    for alt, complete, width, height in pictures:
        if not complete or width <= 0:
            failures.append(f"picture {alt} did not load")
    missing = driver.execute_script(
        "return Array.from(document.querySelectorAll('.picture-missing'))"
        ".map(e => e.textContent);")
    failures.extend(f"a step has {text}" for text in missing)

    failures.extend(f"the page fetched {url}" for url in requests_made(driver, page_url))

    no_timeline = driver.execute_script(
        "const p = document.querySelector('.timeline-missing'); return p && p.textContent;")
    if no_timeline:
        failures.append(no_timeline)
    sent = int(driver.execute_script("return document.body.dataset.asyncRequests || '-1';"))
    slices = driver.execute_script(
        "return document.querySelectorAll('svg.timeline g.slice').length;")
    threads = driver.execute_script(
        "return new Set(Array.from(document.querySelectorAll('svg.timeline g.span'))"
        ".map(g => g.dataset.tid)).size;")
    if sent <= 0:
        failures.append(f"the page gives {sent} asynchronous requests sent")
    if slices != sent:
        failures.append(f"{slices} request slices drawn for {sent} asynchronous requests")
    if threads < 2:
        failures.append(f"spans on {threads} thread(s), not on more than one")
    return len(pictures), sent, slices, threads


def check_fit(driver, width, failures):
    """At a window `width` px wide: no horizontal scroll, the timeline's right
    edge in view. Returns the timeline's width on the page."""
    driver.set_window_size(width, 1000)
    inner_width = driver.execute_script("return window.innerWidth;")
    scroll_width = driver.execute_script(
        "return Math.max(document.documentElement.scrollWidth, document.body.scrollWidth);")
    client_width = driver.execute_script("return document.documentElement.clientWidth;")
    if scroll_width > client_width:
        failures.append(f"at {width} px the page scrolls sideways: {scroll_width} px of "
                        f"content in {client_width} px")
    box = driver.execute_script(
        "const s = document.querySelector('svg.timeline');"
        "if (!s) return null; const r = s.getBoundingClientRect();"
        "return [r.left, r.right];")
    if box is None:
        return 0
    left, right = box
    if right > inner_width or left < 0:
        failures.append(f"at {width} px the timeline spans {left:.0f} to {right:.0f} px, "
                        f"beyond the window's {inner_width} px")
    return right - left


def check_screenshot(driver, width, path, failures):
    # The whole page in one picture: the window as tall as the document.
    driver.set_window_size(width, 1000)
    height = driver.execute_script("return document.documentElement.scrollHeight;")
    frame = driver.execute_script("return window.outerHeight - window.innerHeight;")
    driver.set_window_size(width, min(max(height, 600), MAX_PAGE_HEIGHT) + frame)
    if not driver.save_screenshot(path):
        failures.append(f"no screenshot written to {path}")
        return
    with Image.open(path) as shot:
        rgb = shot.convert("RGB")
        colours = rgb.getcolors(maxcolors=1 << 20)
        width, height = rgb.size
        background = rgb.getpixel((0, 0))
        # A blank page is one colour, or nearly: text, pictures and bars
        # give thousands, and cover a good part of the page.
        distinct = len(colours) if colours else 1 << 20
        same = next((count for count, colour in colours or [] if colour == background), 0)
        covered = 1 - same / (width * height)
    if distinct < 256 or covered < 0.05:
        failures.append(f"the screenshot looks blank: {distinct} colours, "
                        f"{covered:.1%} of it not background")


def main():
    if len(sys.argv) != 3:
        sys.exit(next(p for p in __doc__.split("\n\n") if p.startswith("Usage:")))
    report, screenshot = (os.path.abspath(a) for a in sys.argv[1:])
    if not os.path.isfile(report):
        sys.exit(f"report-check: no report at {report}")
    started = time.monotonic()
    failures = []
    with tempfile.TemporaryDirectory(prefix="rp-report-check-") as profile:
        driver = start_browser(profile)
        try:
            page_url = "file://" + report
            driver.get(page_url)
            loaded = time.monotonic()
            pictures, sent, slices, threads = check_page(driver, page_url, failures)
            fits = []
            for width in PAGE_WIDTHS:
                timeline = check_fit(driver, width, failures)
                shot = screenshot if width == PAGE_WIDTHS[0] else \
                    f"{os.path.splitext(screenshot)[0]}-{width}.png"
                check_screenshot(driver, width, shot, failures)
                fits.append(f"{width} px window: timeline {timeline:.0f} px")
        finally:
            driver.quit()
    elapsed = time.monotonic() - started
    print(f"report-check: {pictures} pictures, {slices} request slices for {sent} "
          f"asynchronous requests, spans on {threads} threads; {', '.join(fits)}; "
          f"screenshots {screenshot} and beside it; "
          f"browser {elapsed:.1f} s (page loaded after {loaded - started:.1f} s)")
    for failure in failures:
        print(f"report-check: FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
