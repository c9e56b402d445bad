"""The viewer in a real browser: `qavhost serve` on a free port, and headless
Chromium driven over its DevTools pipe (JSON messages ended by NUL on file
descriptors 3 and 4, so no other library is needed). One browser walks the
tree to 0101 with the keyboard, searches "лошадей" and opens the first
result, and follows a cross-reference; meanwhile a second browser loads 20
pages and checks each. Other walks: a section's page from the path of a
page and the start page at a section's anchor; the second page of a long
result list on the full-size database (scripts/make-fullsize-db); pages
printed, on a small screen and in dark mode; a code's first digits typed
and a search result opened with its words marked. No page may raise a script
error or log an error; screenshots go to the test's temporary folder (set
VORN_SCREENSHOTS to a folder to keep them). Skipped when no chromium is
installed.

QAVHOST names the host program, VORN_SAMPLE_DB the database it serves.
"""

import base64
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CHROMIUM = shutil.which("chromium")
QAVHOST = os.environ.get("QAVHOST", "")
SAMPLE_DB = os.environ.get("VORN_SAMPLE_DB", "")
TIMEOUT = 60
FULLSIZE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "make-fullsize-db")


def sample_name(code):
    connection = sqlite3.connect(f"file:{SAMPLE_DB}?mode=ro", uri=True)
    try:
        if code.startswith("s"):
            return connection.execute("SELECT NAME FROM vorn_text WHERE S = ? AND CODE = ''", (code[1:],)).fetchone()[0]
        return connection.execute("SELECT NAME FROM vorn_text WHERE CODE = ?", (code,)).fetchone()[0]
    finally:
        connection.close()


class Browser:
    """Headless Chromium with one page, driven over the DevTools pipe."""

    def __init__(self, profile):
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        command = [
            CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--hide-scrollbars",
            "--force-device-scale-factor=1", "--no-proxy-server", "--remote-debugging-pipe",
            f"--user-data-dir={profile}", "about:blank",
        ]
        if os.geteuid() == 0:
            command.append("--no-sandbox")

        def descriptors():
            # Copies first: either end may itself be descriptor 3 or 4.
            reading, writing = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(command, preexec_fn=descriptors, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.problems = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(f"{domain}.enable", session=True)

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError):
            pass
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise RuntimeError("the browser did not answer in time")
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def _note(self, event):
        self.events.append(event)
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            self.problems.append(params["exceptionDetails"].get("text", "exception"))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.problems.append(params["entry"].get("text", "error"))
        elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
            self.problems.append("console error")

    def call(self, method, session=False, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") != self._next_id:
                self._note(answer)
                continue
            if "error" in answer:
                raise RuntimeError(f"{method}: {answer['error']}")
            return answer.get("result", {})

    def wait_for_load(self, action):
        """Runs ``action`` and waits until the page it leads to has loaded."""
        self.events = []
        action()
        deadline = time.monotonic() + TIMEOUT
        while not any(event.get("method") == "Page.loadEventFired" for event in self.events):
            self._note(self._read_message(deadline))

    def go(self, url):
        self.wait_for_load(lambda: self.call("Page.navigate", session=True, url=url))

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def press_enter(self):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", session=True, type=kind, key="Enter", code="Enter",
                      windowsVirtualKeyCode=13, text="\r" if kind == "keyDown" else "")

    def focus_and_press_enter(self, selector, loads=False):
        found = self.evaluate(f"(function(e){{ if (!e) return false; e.focus(); return document.activeElement === e; }})"
                              f"(document.querySelector({json.dumps(selector)}))")
        if not found:
            raise AssertionError(f"no element to focus: {selector}")
        if loads:
            self.wait_for_load(self.press_enter)
        else:
            self.press_enter()

    def type_text(self, selector, text):
        if not self.evaluate(f"(function(e){{ if (!e) return false; e.focus(); return true; }})"
                             f"(document.querySelector({json.dumps(selector)}))"):
            raise AssertionError(f"no field: {selector}")
        self.call("Input.insertText", session=True, text=text)

    def heading(self):
        return self.evaluate("document.querySelector('h1') ? document.querySelector('h1').textContent : ''")

    def screenshot(self, path, width=1000, height=900):
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                  deviceScaleFactor=1, mobile=width < 500)
        data = base64.b64decode(self.call("Page.captureScreenshot", session=True, format="png")["data"])
        with open(path, "wb") as stream:
            stream.write(data)
        return data


@unittest.skipUnless(CHROMIUM, "chromium is not installed")
class ViewerInBrowser(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.work = work.name
        environment = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.work, "cache"))
        self.server = subprocess.Popen([QAVHOST, "serve", "--port", "0", "--out", os.path.join(self.work, "pages")],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
        line = self.server.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:\d+/", line)
        self.assertTrue(match, line + self.server.stderr.read() if not match else "")
        self.url = match.group()

    def tearDown(self):
        self.server.terminate()
        _, errors = self.server.communicate(timeout=TIMEOUT)
        self.assertEqual(self.server.returncode, 0, errors)
        self.assertEqual(errors, "")
        kept = os.environ.get("VORN_SCREENSHOTS")
        if kept:
            for name in os.listdir(self.work):
                if name.endswith(".png"):
                    shutil.copyfile(os.path.join(self.work, name), os.path.join(kept, name))

    def browser(self, name):
        browser = Browser(os.path.join(self.work, "profile-" + name))
        self.addCleanup(browser.close)
        return browser

    def shot(self, browser, name, width=1000):
        data = browser.screenshot(os.path.join(self.work, name + ".png"), width=width)
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertGreater(len(data), 2000)

    def second_browser_loads(self, codes, results):
        try:
            browser = Browser(os.path.join(self.work, "profile-second"))
            try:
                for code in codes:
                    browser.go(self.url + f"tnved-{code}.html")
                    results.append((code, browser.heading(), list(browser.problems)))
            finally:
                browser.close()
        except Exception as error:  # reported by the main thread
            results.append((None, repr(error), []))

    def test_walk_the_tree_follow_a_reference_while_another_browser_loads_pages(self):
        codes = ["01", "0101", "010121", "0102", "0103", "0104", "0105", "0106", "02", "0201",
                 "0203", "04", "0401", "09", "0901", "090111", "10", "1001", "15", "1512"]
        expected = {code: sample_name(code) for code in codes}
        loaded = []
        second = threading.Thread(target=self.second_browser_loads, args=(codes, loaded))
        second.start()

        first = self.browser("first")
        first.go(self.url)
        self.assertIn("Пояснения", first.heading())
        self.shot(first, "start")
        # The tree with the keyboard: open section I and group 01, then the
        # heading's link.
        first.focus_and_press_enter("details#s01 > summary")
        self.assertTrue(first.evaluate("document.querySelector('details#s01').open"))
        first.focus_and_press_enter("details#s01 details > summary")
        self.assertTrue(first.evaluate("document.querySelector('details#s01 details').open"))
        self.shot(first, "tree")
        first.focus_and_press_enter("a[href='tnved-0101.html']", loads=True)
        self.assertTrue(first.evaluate("location.pathname") == "/tnved-0101.html")
        self.assertIn(sample_name("0101"), first.heading())
        self.assertTrue(first.evaluate("Array.prototype.every.call(document.images, i => i.complete && i.naturalWidth > 0)"))
        self.shot(first, "0101")
        # In a narrow window nothing runs off to the side.
        self.shot(first, "0101-narrow", width=360)
        self.assertLessEqual(first.evaluate("document.documentElement.scrollWidth"), 360)

        # Search from the bar: the first result opens its page.
        first.type_text("#viewer-words", "лошадей")
        first.wait_for_load(first.press_enter)
        self.assertEqual(first.evaluate("location.pathname"), "/search")
        results = first.evaluate("Array.prototype.map.call(document.querySelectorAll('ol.results > li > a'),"
                                 " a => a.getAttribute('href').split(/[?#]/)[0])")
        self.assertIn("tnved-0101.html", results)
        self.assertTrue(first.evaluate("document.querySelectorAll('ol.results mark').length > 0"))
        self.shot(first, "search")
        first.focus_and_press_enter("ol.results > li > a", loads=True)
        self.assertEqual(first.evaluate("location.pathname"), "/" + results[0])
        self.assertIn(sample_name(results[0][len("tnved-"):-len(".html")]), first.heading())
        first.go(self.url + "tnved-0101.html")

        # A cross-reference of the notes' text ("группы 02") leads to its page.
        reference = first.evaluate(
            "(function(){ var a = document.querySelector('section.level p a, section.level li a');"
            " return a ? a.getAttribute('href') : null; })()")
        self.assertRegex(reference or "", r"^tnved-\d+\.html$")
        first.focus_and_press_enter("section.level p a, section.level li a", loads=True)
        target = reference[len("tnved-"):-len(".html")]
        self.assertEqual(first.evaluate("location.pathname"), "/" + reference)
        self.assertIn(sample_name(target), first.heading())
        self.shot(first, "reference", width=1000)
        # Back to the start page along the path.
        first.focus_and_press_enter("nav.viewer-bar a[href='index.html']", loads=True)
        self.assertEqual(first.evaluate("location.pathname"), "/index.html")
        self.assertEqual(first.problems, [])

        second.join(timeout=TIMEOUT * 4)
        self.assertFalse(second.is_alive())
        self.assertEqual(len(loaded), len(codes), loaded[-1:])
        for code, heading, problems in loaded:
            self.assertIn(expected[code], heading, code)
            self.assertEqual(problems, [], code)

    def test_the_second_page_of_a_long_result_list(self):
        # The full-size database, in a module folder of the test's own.
        module = os.path.join(self.work, "fullsize")
        os.mkdir(module)
        built = os.path.dirname(SAMPLE_DB)
        for name in ("VornTNVED.so", "plib"):
            os.symlink(os.path.join(built, name), os.path.join(module, name))
        subprocess.run([sys.executable, FULLSIZE_SCRIPT, os.path.join(module, "vorn.db3")], check=True,
                       stdout=subprocess.DEVNULL, timeout=TIMEOUT)
        environment = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.work, "cache"))
        server = subprocess.Popen([QAVHOST, "serve", "--port", "0", "--module", module,
                                   "--out", os.path.join(self.work, "fullsize-pages")],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
        self.addCleanup(server.communicate, timeout=TIMEOUT)
        self.addCleanup(server.terminate)
        url = re.search(r"http://127\.0\.0\.1:\d+/", server.stdout.readline()).group()

        browser = self.browser("pages")
        browser.go(url)
        browser.type_text("#viewer-words", "лошади")
        browser.wait_for_load(browser.press_enter)
        count = browser.evaluate("document.querySelector('p.count').textContent")
        total = int(re.match(r"Найдено: (\d+)\. Показаны 1–50\.$", count).group(1))
        self.assertGreater(total, 100)
        links = "Array.prototype.map.call(document.querySelectorAll('ol.results > li > a'), a => a.getAttribute('href'))"
        first_page = browser.evaluate(links)
        self.assertEqual(len(first_page), 50)
        browser.focus_and_press_enter("nav.pages a[rel=next]", loads=True)
        self.assertEqual(browser.evaluate("location.search"), "?q=%D0%BB%D0%BE%D1%88%D0%B0%D0%B4%D0%B8&page=2")
        self.assertEqual(browser.evaluate("document.querySelector('p.count').textContent"),
                         f"Найдено: {total}. Показаны 51–100.")
        second_page = browser.evaluate(links)
        self.assertEqual(len(second_page), 50)
        self.assertFalse(set(first_page) & set(second_page))
        self.assertEqual(browser.evaluate("document.querySelector('ol.results').start"), 51)
        self.shot(browser, "results-page-2")
        # A result of the second page opens a page that holds its name.
        name = browser.evaluate("document.querySelector('ol.results > li > a').lastChild.textContent")
        browser.focus_and_press_enter("ol.results > li > a", loads=True)
        self.assertEqual(browser.evaluate("location.pathname"), "/" + second_page[0].split("?")[0])
        self.assertIn(name, browser.heading())
        self.assertEqual(browser.problems, [])

    def test_a_section_page_from_a_breadcrumb_and_the_start_page_open_at_a_sections_anchor(self):
        browser = self.browser("section")
        browser.go(self.url + "tnved-010121.html")
        browser.focus_and_press_enter("nav.path a[href='tnved-s01.html']", loads=True)
        self.assertEqual(browser.evaluate("location.pathname"), "/tnved-s01.html")
        self.assertIn(sample_name("s01"), browser.heading())
        self.assertIn("tnved-01.html", browser.evaluate(
            "Array.prototype.map.call(document.querySelectorAll('section.contents a'), a => a.getAttribute('href'))"))
        self.shot(browser, "section")
        # At a section's anchor the start page shows that section's fold
        # open, and only that one.
        browser.go(self.url + "index.html#s01")
        visible = "(function(s){ return document.querySelector(s).checkVisibility(); })"
        self.assertTrue(browser.evaluate(visible + "('details#s01 > ul > li > a.notes')"))
        self.assertFalse(browser.evaluate(visible + "('details#s02 > ul > li > a.notes')"))
        self.shot(browser, "start-at-section")

    def colours(self, browser):
        """The bar's border and a link's colour, and the page's own line and
        accent colours, as the browser computes them."""
        return browser.evaluate(
            "(function(){ function of(v){ var e = document.createElement('span'); e.style.color = 'var(' + v + ')';"
            " document.body.appendChild(e); var c = getComputedStyle(e).color; e.remove(); return c; }"
            " var bar = document.querySelector('nav.viewer-bar'); var link = document.querySelector('main a');"
            " return [getComputedStyle(bar).borderBottomColor, getComputedStyle(link).color, of('--line'), of('--accent')]; })()")

    def test_print_small_screens_and_dark_mode(self):
        browser = self.browser("screens")
        for path in ("", "tnved-0101.html"):
            browser.go(self.url + path)
            # The bar's colours are the page's, in light and in dark mode.
            for scheme in ("light", "dark"):
                browser.call("Emulation.setEmulatedMedia", session=True,
                             features=[{"name": "prefers-color-scheme", "value": scheme}])
                border, link, line, accent = self.colours(browser)
                self.assertEqual(border, line, f"{path} {scheme}")
                self.assertEqual(link, accent, f"{path} {scheme}")
            browser.call("Emulation.setEmulatedMedia", session=True, features=[])
            # Printed, the page has no bar.
            browser.call("Emulation.setEmulatedMedia", session=True, media="print")
            self.assertEqual(browser.evaluate("getComputedStyle(document.querySelector('nav.viewer-bar')).display"),
                             "none", path)
            browser.call("Emulation.setEmulatedMedia", session=True, media="")
            # On a small screen the bar stays at the top of a page scrolled
            # down, and its controls are large enough to tap.
            browser.call("Emulation.setDeviceMetricsOverride", session=True, width=360, height=300,
                         deviceScaleFactor=1, mobile=True)
            browser.evaluate("window.scrollTo(0, document.documentElement.scrollHeight)")
            self.assertGreater(browser.evaluate("window.scrollY"), 0, path)
            self.assertEqual(browser.evaluate("document.querySelector('nav.viewer-bar').getBoundingClientRect().top"),
                             0, path)
            small = browser.evaluate(
                "Array.prototype.filter.call(document.querySelectorAll('nav.viewer-bar a, nav.viewer-bar input,"
                " nav.viewer-bar button'), e => e.getBoundingClientRect().height < 44).length")
            self.assertEqual(small, 0, path)
            self.shot(browser, "small-" + (path or "start"), width=360)
        # The folds of the tree, and its links, too.
        browser.go(self.url)
        browser.call("Emulation.setDeviceMetricsOverride", session=True, width=360, height=700,
                     deviceScaleFactor=1, mobile=True)
        self.assertGreaterEqual(browser.evaluate("document.querySelector('details#s01 > summary').getBoundingClientRect().height"), 44)
        browser.evaluate("document.querySelectorAll('details').forEach(d => d.open = true)")
        self.assertGreaterEqual(browser.evaluate("document.querySelector(\"a[href='tnved-0101.html']\").getBoundingClientRect().height"), 44)
        self.assertEqual(browser.problems, [])

    def test_the_code_field_lists_codes_and_a_result_marks_its_words(self):
        browser = self.browser("marks")
        browser.go(self.url)
        # Typing a prefix lists the levels under it, shortest first.
        browser.type_text("#viewer-code", "0101")
        deadline = time.monotonic() + TIMEOUT
        listed = []
        while not listed and time.monotonic() < deadline:
            listed = browser.evaluate("Array.prototype.map.call(document.querySelectorAll('#viewer-codes option'),"
                                      " o => o.value)")
            time.sleep(0.05)
        self.assertEqual(listed[:2], ["0101", "0101 21"])
        self.assertIn(sample_name("0101"), browser.evaluate("document.querySelector('#viewer-codes option').textContent"))
        # A result opens its page with the words marked, at the first mark.
        browser.type_text("#viewer-words", "лошадей")
        browser.wait_for_load(browser.press_enter)
        browser.focus_and_press_enter("ol.results > li > a[href^='tnved-0101.html']", loads=True)
        self.assertEqual(browser.evaluate("location.pathname + location.hash"), "/tnved-0101.html#found")
        marks = browser.evaluate("Array.prototype.map.call(document.querySelectorAll('main mark'), m => m.textContent)")
        self.assertGreaterEqual(len(marks), 3)
        self.assertGreaterEqual(browser.evaluate("document.getElementById('found').getBoundingClientRect().top"),
                                browser.evaluate("document.querySelector('nav.viewer-bar').getBoundingClientRect().bottom"))
        for mark in marks:
            self.assertRegex(mark.lower(), r"^лошад")
        self.shot(browser, "marked")
        self.assertEqual(browser.problems, [])


if __name__ == "__main__":
    unittest.main()
