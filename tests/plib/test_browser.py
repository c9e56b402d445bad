"""The notes page in a real browser: headless Chromium loads the page of a
sample code, reports what it rendered, and takes a screenshot. Skipped when
no chromium is installed.

The page itself carries no script. The test loads a copy with a small
recorder placed before the page's content policy (a policy given in a meta
element covers only what follows it): the recorder notes every script
error, failed load and policy violation, and where the heading is drawn.
Set VORN_SCREENSHOT to a file name to keep the screenshot.
"""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from vorn_test_support import OutputFolderCase, Page, sample_query
from vorntnved import vorn

CHROMIUM = shutil.which("chromium")
WINDOW = (1000, 900)
SAMPLE_CODE = "0101"

RECORDER = """<script>
(function () {
  var problems = [];
  function record(text) {
    problems.push(text);
    document.documentElement.setAttribute("data-problems", JSON.stringify(problems));
  }
  window.addEventListener("error", function (event) {
    var target = event.target;
    record(event.message || ("failed to load " + (target && (target.src || target.href || target.tagName))));
  }, true);
  document.addEventListener("securitypolicyviolation", function (event) {
    record("policy " + event.violatedDirective + " blocked " + event.blockedURI);
  });
  window.addEventListener("load", function () {
    var heading = document.querySelector("h1");
    var box = heading.getBoundingClientRect();
    var style = getComputedStyle(heading);
    document.documentElement.setAttribute("data-report", JSON.stringify({
      heading: heading.textContent,
      box: [box.left, box.top, box.width, box.height],
      visibility: style.visibility,
      opacity: style.opacity,
      images: Array.prototype.map.call(document.images, function (image) {
        return image.complete && image.naturalWidth > 0;
      })
    }));
  });
})();
</script>
"""


def chromium(profile, *arguments):
    """Runs headless Chromium with a new empty profile; answers its output."""
    command = [
        CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-dev-shm-usage", "--hide-scrollbars", "--force-device-scale-factor=1",
        f"--window-size={WINDOW[0]},{WINDOW[1]}", f"--user-data-dir={profile}",
    ]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    result = subprocess.run(command + list(arguments), capture_output=True, timeout=180, check=True)
    return result.stdout.decode("utf-8")


def decode_png(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, idat = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            upper_left = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                estimate = left + up - upper_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - upper_left))
                predictor = (left, up, upper_left)[distances.index(min(distances))]
                row[x] = (row[x] + predictor) & 255
        rows.append([tuple(row[i:i + 3]) for i in range(0, stride, channels)])
        previous = row
    return width, height, rows


@unittest.skipUnless(CHROMIUM, "chromium is not installed")
class PageInBrowser(OutputFolderCase):
    def setUp(self):
        super().setUp()
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.work = work.name
        page = self.read(vorn.show_html(SAMPLE_CODE))
        self.assertIn("<head>", page)
        self.instrumented = os.path.join(self.work, "page.html")
        with open(self.instrumented, "w", encoding="utf-8") as stream:
            stream.write(page.replace("<head>", "<head>\n" + RECORDER, 1))
        self.url = "file://" + self.instrumented

    def test_the_page_renders_its_heading_without_script_errors(self):
        dom = Page(chromium(os.path.join(self.work, "profile-dom"), "--dump-dom", self.url))
        root = dom.tags("html")[0]
        self.assertNotIn("data-problems", root, root.get("data-problems"))
        report = json.loads(root["data-report"])
        name = sample_query("SELECT NAME FROM vorn_text WHERE CODE = ?", SAMPLE_CODE)[0][0]
        self.assertIn(name, report["heading"])
        self.assertEqual((report["visibility"], report["opacity"]), ("visible", "1"))
        self.assertTrue(report["images"])
        self.assertTrue(all(report["images"]), report["images"])

        left, top, width, height = report["box"]
        self.assertGreater(width * height, 0)
        self.assertLessEqual(top + height, WINDOW[1])

        screenshot = os.path.join(self.work, "page.png")
        chromium(os.path.join(self.work, "profile-shot"), f"--screenshot={screenshot}", self.url)
        if os.environ.get("VORN_SCREENSHOT"):
            shutil.copyfile(screenshot, os.environ["VORN_SCREENSHOT"])
        with open(screenshot, "rb") as stream:
            shot_width, shot_height, rows = decode_png(stream.read())
        self.assertEqual((shot_width, shot_height), WINDOW)
        # The heading's box holds dark text on the light page.
        box = [rows[y][x] for y in range(int(top), int(top + height)) for x in range(int(left), int(left + width))]
        dark = sum(1 for pixel in box if max(pixel) < 100)
        light = sum(1 for pixel in box if min(pixel) > 200)
        self.assertGreater(dark, len(box) // 50)
        self.assertGreater(light, len(box) // 2)


if __name__ == "__main__":
    unittest.main()
