#!/usr/bin/python3
"""Looks at the printer application's web interface in a real browser.

Debian's chromium, headless, driven through chromedriver by Debian's
python3-selenium (hence /usr/bin/python3, whatever python3 comes first on
PATH). Run inside the namespace where the application listens (the test runs
it with `ip netns exec`), as:

    app_browser.py BASE_URL OUT_DIR PRINTER...

It opens the home page, then each printer's page by the home page's link, then
that printer's supplies page by the printer page's link, as a person would,
keeps a screenshot of each in OUT_DIR and prints what it saw as one JSON
object on standard output:

    {"home": {"title": ..., "links": {name: href}},
     "printers": {name: {"status": text, "state_class": "idle", "supplies_link": bool,
                         "supplies": [[description, "7%"], ...]}},
     "screenshots": [paths]}

The test decides what is right; this only reports.
"""

import json
import os
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import NoSuchElementException


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--window-size=1280,900",
                 "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
                 # Nothing but the page under test: no update, sync, field
                 # trial or safe-browsing requests, and no translate prompt.
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-default-apps", "--disable-sync", "--disable-extensions",
                 "--metrics-recording-only", "--disable-features=Translate,MediaRouter",
                 "--disable-dev-shm-usage"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        # Chromium's own sandbox refuses to start as root.
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def shot(driver, out_dir, name, taken):
    path = os.path.join(out_dir, name + ".png")
    driver.save_screenshot(path)
    taken.append(path)


def printer_page(driver, base, name, href, out_dir, taken):
    seen = {"status": "", "state_class": "", "supplies_link": False, "supplies": []}
    driver.get(href if href.startswith("http") else base + href)
    shot(driver, out_dir, "printer-" + name, taken)
    # PAPPL's printer page: "<p><img class=STATE ...>State, N jobs, reason...".
    for image in driver.find_elements(By.CSS_SELECTOR, "p > img"):
        paragraph = image.find_element(By.XPATH, "..")
        seen["status"] = paragraph.text
        seen["state_class"] = image.get_attribute("class")
        break
    try:
        link = driver.find_element(By.LINK_TEXT, "Supplies")
    except NoSuchElementException:
        return seen
    seen["supplies_link"] = True
    link.click()
    shot(driver, out_dir, "supplies-" + name, taken)
    for row in driver.find_elements(By.CSS_SELECTOR, "table.meter tbody tr"):
        header = row.find_elements(By.TAG_NAME, "th")
        bars = row.find_elements(By.CSS_SELECTOR, "span.bar")
        if header and bars:
            seen["supplies"].append([header[0].text, bars[0].get_attribute("title")])
    return seen


def main(argv):
    base, out_dir, names = argv[0].rstrip("/"), argv[1], argv[2:]
    os.makedirs(out_dir, exist_ok=True)
    taken = []
    with tempfile.TemporaryDirectory() as profile:
        driver = browser(profile)
        try:
            driver.get(base + "/")
            shot(driver, out_dir, "home", taken)
            links = {}
            for a in driver.find_elements(By.TAG_NAME, "a"):
                if a.text.strip() in names:
                    links[a.text.strip()] = a.get_attribute("href")
            report = {"home": {"title": driver.title, "links": links}, "printers": {}}
            for name in names:
                if name in links:
                    report["printers"][name] = printer_page(driver, base, name, links[name],
                                                            out_dir, taken)
        finally:
            driver.quit()
    report["screenshots"] = taken
    json.dump(report, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
