#!/usr/bin/python3
"""Works a printer's settings page in a real browser, signed in.

Debian's chromium, headless, through chromedriver and Debian's
python3-selenium (as app_browser.py). Run inside the namespace where the
application listens, as:

    VQIP_USER=... VQIP_PASSWORD=... app_settings_browser.py BASE_URL OUT_DIR STEPS_JSON

The credentials go with every request as HTTP Basic (through the DevTools
protocol: a headless browser shows no sign-in dialog), never on the command
line. STEPS_JSON is a list of steps, each done in turn:

    {"open": "/path"}                      go to BASE_URL/path
    {"link": "Settings"}                   follow the link with that text
    {"fill": {"NAME": "value"}, "check": ["NAME"], "select": {"NAME": "value"},
     "submit": "Save Changes"}             fill the form of that submit button, send it
    {"shot": "name"}                       keep a screenshot OUT_DIR/name.png

It prints one JSON list on standard output, one entry a step:
{"url": ..., "banner": [texts], "source": page source, "shot": path or null}.
The test decides what is right; this only reports.
"""

import base64
import json
import os
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

from app_browser import browser


def submit(driver, step):
    button = driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='%s']" % step["submit"])
    form = button.find_element(By.XPATH, "ancestor::form")
    for name, value in step.get("fill", {}).items():
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    for name in step.get("check", []):
        box = form.find_element(By.NAME, name)
        if not box.is_selected():
            box.click()
    for name, value in step.get("select", {}).items():
        form.find_element(By.CSS_SELECTOR, "select[name='%s'] option[value='%s']" % (name, value)).click()
    # The page is longer than the window: the button is brought into view first.
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", button)
    button.click()
    # The answer is a new page: wait until the old one is gone.
    WebDriverWait(driver, 30).until(expected_conditions.staleness_of(button))


def main(argv):
    base, out_dir, steps = argv[0].rstrip("/"), argv[1], json.loads(argv[2])
    os.makedirs(out_dir, exist_ok=True)
    token = base64.b64encode(("%s:%s" % (os.environ["VQIP_USER"], os.environ["VQIP_PASSWORD"])).encode()).decode()
    report = []
    with tempfile.TemporaryDirectory() as profile:
        driver = browser(profile)
        try:
            driver.execute_cdp_cmd("Network.enable", {})
            driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Authorization": "Basic " + token}})
            for step in steps:
                shot = None
                if "open" in step:
                    driver.get(base + step["open"])
                elif "link" in step:
                    driver.find_element(By.LINK_TEXT, step["link"]).click()
                elif "submit" in step:
                    submit(driver, step)
                elif "shot" in step:
                    shot = os.path.join(out_dir, step["shot"] + ".png")
                    driver.save_screenshot(shot)
                report.append({"url": driver.current_url, "shot": shot, "source": driver.page_source,
                               "banner": [b.text for b in driver.find_elements(By.CSS_SELECTOR, "div.banner")]})
        finally:
            driver.quit()
    json.dump(report, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
