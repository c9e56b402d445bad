"""Shared pieces of the notes scripts' tests.

The scripts are tested as the module runs them, except that the module's
``vorn_tnved`` is replaced by a stand-in giving a caption and the path of a
database. VORN_SAMPLE_DB names the built sample database.
"""

import html.parser
import os
import sqlite3
import sys
import tempfile
import types
import unittest
from unittest import mock

SAMPLE_DB = os.environ.get("VORN_SAMPLE_DB", "")
SCHEMA_SQL = os.path.join(os.path.dirname(__file__), "..", "..", "sample", "vorn_schema.sql")
CAPTION = "Ворнель. Версия 3.0.2.1 от 05.03.2019"


def use_module(caption, db_path):
    """Makes ``import vorn_tnved`` give the stand-in."""
    module = types.ModuleType("vorn_tnved")
    module.vorn_caption = lambda: caption
    module.vorn_db3 = lambda: db_path
    sys.modules["vorn_tnved"] = module


def make_database(folder, rows, pictures=()):
    """A notes database with the sample's schema and the given rows of
    vorn_text (S, G, P, CODE, NAME, TEXT) and vorn_images (CODE, PICTURE)."""
    path = os.path.join(folder, "notes.db3")
    with open(SCHEMA_SQL, encoding="utf-8") as schema:
        script = schema.read()
    connection = sqlite3.connect(path)
    with connection:
        connection.executescript(script)
        connection.executemany(
            "INSERT INTO vorn_text (S, G, P, CODE, NAME, TEXT) VALUES (?, ?, ?, ?, ?, ?)", rows)
        connection.executemany("INSERT INTO vorn_images (CODE, PICTURE) VALUES (?, ?)", pictures)
    connection.close()
    return path


def sample_query(sql, *arguments):
    connection = sqlite3.connect(f"file:{SAMPLE_DB}?mode=ro", uri=True)
    try:
        return connection.execute(sql, arguments).fetchall()
    finally:
        connection.close()


class Page(html.parser.HTMLParser):
    """A parsed page: its elements (tag, attributes) in order and its text."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.elements = []
        self.text_parts = []
        self.feed(text)
        self.close()
        self.text = "".join(self.text_parts)

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, dict(attrs)))

    def handle_data(self, data):
        self.text_parts.append(data)

    def tags(self, name):
        return [attributes for tag, attributes in self.elements if tag == name]


class OutputFolderCase(unittest.TestCase):
    """Each test writes its pages into a folder of its own, inside another
    folder of its own, so that what appears beside the pages is the test's
    doing alone (other tests write into the shared temporary folder)."""

    def setUp(self):
        # The output folder sits alone in a folder of the test's own, so that
        # what appears beside it can only come from the test.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.output_dir = os.path.join(folder.name, "pages")
        os.mkdir(self.output_dir)
        patcher = mock.patch.dict(os.environ, {"VORN_OUTPUT_DIR": self.output_dir})
        patcher.start()
        self.addCleanup(patcher.stop)
        use_module(CAPTION, SAMPLE_DB)
        self.addCleanup(sys.modules.pop, "vorn_tnved", None)

    def read(self, path):
        with open(path, encoding="utf-8") as page:
            return page.read()
