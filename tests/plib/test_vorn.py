"""The notes scripts: show_html on the sample database and on hostile input."""

import base64
import os
import re
import tempfile
import unittest
from unittest import mock

from vorn_test_support import CAPTION, SAMPLE_DB, OutputFolderCase, Page, make_database, sample_query, use_module
from vorntnved import vorn

PAGE_NAME = re.compile(r"tnved-x?[0-9a-f]+\.html")


def level_names(code):
    """Names of the sample's levels on the path of ``code``: section, group,
    heading, subheading (as far as the code goes)."""
    prefixes = [code[:n] for n in (2, 4, 6) if len(code) >= n]
    rows = sample_query(
        f"SELECT CODE, NAME, S FROM vorn_text WHERE CODE IN ({','.join('?' * len(prefixes))})", *prefixes)
    section = sample_query("SELECT NAME FROM vorn_text WHERE S = ? AND CODE = ''", rows[0][2])
    by_code = {row[0]: row[1] for row in rows}
    return [section[0][0]] + [by_code[prefix] for prefix in prefixes]


class SamplePages(OutputFolderCase):
    def test_page_holds_caption_path_and_the_notes_of_every_level(self):
        for code in ("01", "0101", "010121", "0101 29 000 0", "1512110000"):
            with self.subTest(code=code):
                page = Page(self.read(vorn.show_html(code)))
                digits = code.replace(" ", "")
                self.assertIn(CAPTION, page.text)
                for name in level_names(digits):
                    self.assertIn(name, page.text)
                deepest = sample_query("SELECT TEXT FROM vorn_text WHERE CODE = ?", digits[:6])[0][0]
                first_paragraph = deepest.split("\n\n")[0].split("\n")[0]
                self.assertIn(first_paragraph, page.text)

    def test_pictures_are_embedded_and_nothing_is_fetched(self):
        for code in ("0101", "0901", "1001"):
            with self.subTest(code=code):
                page = Page(self.read(vorn.show_html(code)))
                sources = [attributes["src"] for attributes in page.tags("img")]
                stored = [row[0] for row in sample_query(
                    "SELECT PICTURE FROM vorn_images WHERE CODE = ? ORDER BY ID", code)]
                self.assertTrue(stored)
                self.assertEqual([base64.b64decode(src.split(",", 1)[1]) for src in sources], stored)
                for src in sources:
                    self.assertTrue(src.startswith("data:image/png;base64,"), src)
                for tag, attributes in page.elements:
                    for name in ("src", "href"):
                        if name in attributes:
                            self.assertRegex(attributes[name], r"^(data:|#)", f"{tag} {name}")

    def test_show_html_returns_the_page_in_the_output_folder(self):
        path = vorn.show_html("0101")
        self.assertEqual(os.path.dirname(path), os.path.realpath(self.output_dir))
        self.assertEqual(os.listdir(self.output_dir), [os.path.basename(path)])

    def test_a_missing_database_is_an_error(self):
        for db_path in (None, "", os.path.join(self.output_dir, "absent.db3")):
            with self.subTest(db_path=db_path):
                use_module(CAPTION, db_path)
                with self.assertRaises(FileNotFoundError):
                    vorn.show_html("0101")


class LinkedPages(OutputFolderCase):
    """Pages that a host serves side by side (VORN_PAGE_LINKS=1) link to
    each other by their file names."""

    def setUp(self):
        super().setUp()
        patcher = mock.patch.dict(os.environ, {"VORN_PAGE_LINKS": "1"})
        patcher.start()
        self.addCleanup(patcher.stop)

    def links(self, code):
        page = Page(self.read(vorn.show_html(code)))
        return [attributes["href"] for attributes in page.tags("a")]

    def test_the_path_the_positions_below_and_the_references_link_to_their_pages(self):
        links = self.links("0101")
        # The path, from the section's page down to the heading.
        self.assertEqual(links[:3], ["tnved-s01.html", "tnved-01.html", "tnved-0101.html"])
        below = [row[0] for row in sample_query("SELECT CODE FROM vorn_text WHERE CODE LIKE '0101__' ORDER BY CODE")]
        for code in below:
            self.assertIn(f"tnved-{code}.html", links)
        # Group 01 refers to group 02, which the database holds, and to
        # heading 9508 and group 03, which it does not.
        self.assertIn("tnved-02.html", links)
        self.assertNotIn("tnved-9508.html", links)
        self.assertNotIn("tnved-03.html", links)

    def test_references_of_the_text_become_links_only_where_they_name_a_level(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        rows = [("01", "", "", "", "Раздел", ""), ("01", "01", "", "01", "Группа", ""),
                ("01", "01", "01", "0101", "Позиция", ""), ("01", "01", "01", "010121", "Субпозиция", ""),
                ("01", "01", "02", "0102", "Другая", "")]
        cases = [
            ("см. товарную позицию 0102.", ["tnved-0102.html"]),
            ("товарных позиций 0101 – 0102", ["tnved-0101.html", "tnved-0102.html"]),
            ("товарной позиции 0101, 0102 или 0199", ["tnved-0101.html", "tnved-0102.html"]),
            ("Субпозиции 0101 21 и группы 01", ["tnved-010121.html", "tnved-01.html"]),
            ("в 0102 килограммах", []),
            ("товарная позиция 01021", []),
            ('товарная позиция <a href="x">0102</a>', []),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                db = make_database(tempfile.mkdtemp(dir=folder.name), rows + [("01", "01", "03", "0103", "Тут", text)])
                use_module(CAPTION, db)
                page = self.read(vorn.show_html("0103"))
                current = page.split('<section class="level current"', 1)[1].split("</section>", 1)[0]
                self.assertEqual(re.findall(r'<a href="([^"]*)"', current), expected)
                self.assertNotIn("<a href=\"x\">", page)


class NationalSubdivisions(OutputFolderCase):
    """Codes of ten digits below a subheading are levels of their own."""

    ROWS = [("01", "", "", "", "Раздел", "Текст раздела"), ("01", "01", "", "01", "Группа", "Текст группы"),
            ("01", "01", "01", "0101", "Позиция", "Текст позиции"),
            ("01", "01", "01", "010121", "Субпозиция", "Текст субпозиции"),
            ("01", "01", "01", " 0101210010 ", "Чистопородные племенные", "Текст подсубпозиции"),
            ("01", "01", "01", "0101210090", "Прочие", "")]

    def setUp(self):
        super().setUp()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        use_module(CAPTION, make_database(folder.name, self.ROWS))

    def page(self, code):
        return self.read(vorn.show_html(code))

    def test_a_subdivision_has_its_own_page_below_its_subheading(self):
        for code in ("0101210010", "0101 21 001 0", "0101.21.001.0"):
            with self.subTest(code=code):
                page = self.page(code)
                heading = Page(page.split("<h1>", 1)[1].split("</h1>", 1)[0]).text
                self.assertEqual(heading, "Подсубпозиция 0101 21 001 0Чистопородные племенные")
                self.assertIn("Текст подсубпозиции", Page(page).text)
                self.assertIn("Текст субпозиции", Page(page).text)
                self.assertNotIn('class="notice"', page)

    def test_a_code_below_the_levels_held_falls_back_and_says_so(self):
        for code, missing in (("0101219990", "Подсубпозиция 0101 21 999 0"),
                              ("01012100", "Подсубпозиция 0101 21 00")):
            with self.subTest(code=code):
                page = self.page(code)
                notice = Page(page.split('<p class="notice">', 1)[1].split("</p>", 1)[0]).text
                self.assertIn(f"«{missing}» нет", notice)
                self.assertIn("Текст субпозиции", Page(page).text)

    def test_the_subheading_lists_its_subdivisions(self):
        with mock.patch.dict(os.environ, {"VORN_PAGE_LINKS": "1"}):
            page = self.page("010121")
        contents = page.split('<section class="contents">', 1)[1].split("</section>", 1)[0]
        self.assertEqual(re.findall(r'href="([^"]*)"', contents), ["tnved-0101210010.html", "tnved-0101210090.html"])
        self.assertIn("0101 21 001 0", Page(contents).text)


class SectionPages(OutputFolderCase):
    def test_a_section_has_a_page_with_its_notes_and_its_groups(self):
        section = sample_query("SELECT NAME, TEXT FROM vorn_text WHERE S = '01' AND CODE = ''")[0]
        groups = [row[0] for row in sample_query("SELECT CODE FROM vorn_text WHERE S = '01' AND LENGTH(CODE) = 2 ORDER BY CODE")]
        with mock.patch.dict(os.environ, {"VORN_PAGE_LINKS": "1"}):
            for code in ("s01", "S1", "s 01"):
                with self.subTest(code=code):
                    path = vorn.show_html(code)
                    self.assertEqual(os.path.basename(path), "tnved-s01.html")
                    page = Page(self.read(path))
                    self.assertIn("Раздел I" + section[0], page.text)
                    self.assertIn(section[1].split("\n")[0], page.text)
                    links = [attributes["href"] for attributes in page.tags("a")]
                    self.assertEqual(links[0], "tnved-s01.html")
                    self.assertEqual([link for link in links if link in {f"tnved-{g}.html" for g in groups}][:len(groups)],
                                     [f"tnved-{g}.html" for g in groups])

    def test_a_section_without_notes_or_a_wrong_section_code(self):
        self.assertEqual([vorn.normalize_code(code) for code in ("s1", "S01", "s 2", "s001", "s", "1s", "ss1", "s1a")],
                         ["s01", "s01", "s02", None, None, None, None, None])
        page = Page(self.read(vorn.show_html("s20")))
        self.assertEqual(page.tags("section"), [])
        self.assertIn("Для раздела XX в базе пояснений нет записей.", page.text)


class CodesWithoutNotes(OutputFolderCase):
    def test_a_code_without_notes_or_not_a_code_gives_a_page_that_says_so(self):
        cases = ["", "   ", "abc", "9999", "990101", "123", "<b>0101</b>", "0101-21"]
        for code in cases:
            with self.subTest(code=code):
                page = Page(self.read(vorn.show_html(code)))
                self.assertEqual(len(page.tags("h1")), 1)
                self.assertEqual(page.tags("section"), [])
                if code.strip():
                    self.assertIn(code.replace(" ", ""), page.text.replace(" ", ""))

    def test_a_code_deeper_than_the_notes_shows_the_levels_found(self):
        page = Page(self.read(vorn.show_html("0101990000")))
        for name in level_names("0101"):
            self.assertIn(name, page.text)
        self.assertIn("0101 99", page.text)

    def test_no_code_names_a_path_outside_the_output_folder(self):
        codes = ["../../etc/passwd", "/etc/passwd", "..", ".", "a/b", "..\\..\\x", "\x00", "\ud800",
                 "x" * 10000, "0101/../../0102", "0101\n0102", "~/notes"]
        outside = os.path.dirname(self.output_dir)
        before = set(os.listdir(outside))
        for code in codes:
            with self.subTest(code=code[:20]):
                path = vorn.show_html(code)
                self.assertEqual(os.path.dirname(path), os.path.realpath(self.output_dir))
                self.assertRegex(os.path.basename(path), PAGE_NAME)
        self.assertEqual(set(os.listdir(outside)), before)
        self.assertEqual(len(os.listdir(self.output_dir)), len(codes))


class HostileDatabase(OutputFolderCase):
    HOSTILE = [
        '<script>alert("notes")</script>',
        '" onmouseover="alert(1)',
        "</h1><h1>forged",
        "&amp; &lt;already escaped&gt;",
        "' single quotes '",
    ]

    def setUp(self):
        super().setUp()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        name, text = self.HOSTILE[0], "\n\n".join(self.HOSTILE[1:] + ["- " + self.HOSTILE[0]])
        db_path = make_database(folder.name, [
            ("01", "", "", "", name, text),
            ("01", "01", "", "01", name, text),
            ("01", "01", "01", "0101", name, text),
        ], [("0101", b"\x89PNG\r\n\x1a\n<script>")])
        use_module("<b>Ворнель</b> & \"co\"", db_path)

    def test_every_text_from_the_database_and_the_caption_is_escaped(self):
        page = Page(self.read(vorn.show_html("0101")))
        self.assertEqual(page.tags("script"), [])
        self.assertEqual(len(page.tags("h1")), 1)
        self.assertEqual(page.tags("b"), [])
        for tag, attributes in page.elements:
            self.assertFalse([name for name in attributes if name.startswith("on")], tag)
        for text in self.HOSTILE + ["<b>Ворнель</b> & \"co\""]:
            self.assertIn(text, page.text)

    def test_hostile_codes_are_escaped_on_the_page(self):
        code = '<img src=x onerror="alert(1)">'
        page = Page(self.read(vorn.show_html(code)))
        self.assertEqual(page.tags("img"), [])
        self.assertIn(code, page.text)


class OutputFolder(unittest.TestCase):
    def test_the_folder_setting_and_its_defaults(self):
        home = tempfile.mkdtemp()
        self.addCleanup(__import__("shutil").rmtree, home)
        cache = os.path.join(home, "xdg-cache")
        cases = [
            ({"VORN_OUTPUT_DIR": os.path.join(home, "pages")}, os.path.join(home, "pages")),
            ({"XDG_CACHE_HOME": cache}, os.path.join(cache, "vorntnved")),
            ({"XDG_CACHE_HOME": "relative/cache"}, os.path.join(home, ".cache", "vorntnved")),
            ({}, os.path.join(home, ".cache", "vorntnved")),
        ]
        for environment, expected in cases:
            with self.subTest(environment=environment):
                clean = {key: value for key, value in os.environ.items()
                         if key not in ("VORN_OUTPUT_DIR", "XDG_CACHE_HOME")}
                with mock.patch.dict(os.environ, {**clean, "HOME": home, **environment}, clear=True):
                    use_module(CAPTION, SAMPLE_DB)
                    path = vorn.show_html("0101")
                self.assertEqual(os.path.dirname(path), expected)
                self.assertTrue(os.path.isfile(path))


if __name__ == "__main__":
    unittest.main()
