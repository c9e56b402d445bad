"""Renders the explanatory notes for a commodity code as a standalone page.

``show_html(code)`` reads the notes database read-only, finds the code's
place in the nomenclature (section, group, heading, subheading) and writes
one UTF-8 HTML page with the notes of every level on that path and their
pictures embedded. The page needs no network: styles are inline, pictures
are data: URIs, and its content policy forbids loading anything else.

The database holds one row of ``vorn_text`` per level: S is the section
number, G the group, P the heading's place in its group, and CODE the level's
own code (2 digits for a group, 4 for a heading, 6 for a subheading, 7 to 10
for a national subdivision of a subheading; empty for a section).
``vorn_images`` holds the pictures, each under a level's code. Which lengths
of national subdivisions there are is read from the database itself: the
module declares CODE narrower than the codes the file holds.

The levels of a code are its prefixes of 2, 4 and 6 digits and of each
longer length the database holds, as far as the code goes. Group, heading
and subheading must be there; a national subdivision that is not falls back
to the deepest level found, and the page says so.

A section has a code of its own: "s" and its number, "s01" for section I
(the letter in either case, the number of one or two digits). Its page
holds its notes and lists its groups.

When the VORN_PAGE_LINKS environment variable is "1" (a host that serves
every page beside the others sets it), the levels of the path, the
positions below a level and the cross-references of the text ("товарная
позиция 9508") that the database holds link to their own pages, named as
below.

Pages go to the folder named by the VORN_OUTPUT_DIR environment variable, or
else to "vorntnved" in the user's cache folder ($XDG_CACHE_HOME, or
~/.cache). A page's file name is made from the code: "tnved-<digits>.html"
for a code of digits, "tnved-s<number>.html" for a section, "tnved-x<hash>.html" for anything else, so no code can
name a file outside that folder.
"""

import base64
import dataclasses
import hashlib
import html
import os
import re
import sqlite3
import tempfile
import urllib.parse

OUTPUT_DIR_VARIABLE = "VORN_OUTPUT_DIR"
PAGE_LINKS_VARIABLE = "VORN_PAGE_LINKS"

# A group (2 digits), a heading (4), or a subheading and its national
# subdivisions (6 to 10).
_CODE_PATTERN = re.compile(r"\d{2}|\d{4}|\d{6,10}", re.ASCII)
# A section: "s" and its number.
_SECTION_PATTERN = re.compile(r"[sS](\d{1,2})", re.ASCII)
# Blanks and points that people put between the parts of a code.
_CODE_SEPARATORS = re.compile(r"[\s.]+")

_LEVELS = (
    # (kind, length of its code, label)
    ("group", 2, "Группа"),
    ("heading", 4, "Товарная позиция"),
    ("subheading", 6, "Субпозиция"),
)
# A code longer than a subheading's is a national subdivision of it.
_SUBDIVISION = ("subdivision", "Подсубпозиция")
_SUBHEADING_LENGTH = 6
_LONGEST_CODE = 10

_PICTURE_TYPES = (
    (b"\x89PNG\r\n\x1a\n", "image/png"),
    (b"\xff\xd8\xff", "image/jpeg"),
    (b"GIF87a", "image/gif"),
    (b"GIF89a", "image/gif"),
)

_LONGEST_SHOWN_CODE = 80

# A reference to other levels in the text: the word for the level, then its
# codes, several joined by commas, "и", "или" or a dash.
_REFERENCE_CODE = r"\d{4}(?: \d{2})?(?!\d)|\d{2}(?!\d)"
_REFERENCE = re.compile(
    r"(?:товарн\w* позици\w*|субпозици\w*|групп\w*)\s+"
    rf"(?:{_REFERENCE_CODE})(?:(?:,\s*|\s+и\s+|\s+или\s+|\s*[–—-]\s*)(?:{_REFERENCE_CODE}))*",
    re.IGNORECASE)
_REFERENCED_CODE = re.compile(_REFERENCE_CODE)


def show_html(code):
    """Writes the notes page for ``code`` and returns the page's path."""
    import vorn_tnved

    code = "" if code is None else str(code)
    db_path = vorn_tnved.vorn_db3()
    notes = load_notes(db_path, code)
    if os.environ.get(PAGE_LINKS_VARIABLE) == "1" and notes.levels:
        notes.known = link_targets(db_path, notes)
    page = render_page(code, vorn_tnved.vorn_caption(), notes)
    return write_page(page, page_name(code))


def normalize_code(code):
    """The digits of ``code`` when it is a commodity code, its section's
    code ("s01") when it names a section, else None."""
    digits = _CODE_SEPARATORS.sub("", code)
    section = _SECTION_PATTERN.fullmatch(digits)
    if section:
        return "s" + section.group(1).zfill(2)
    return digits if _CODE_PATTERN.fullmatch(digits) else None


def format_code(digits):
    """A code as the nomenclature prints it: 0101 21 000 0."""
    parts = [digits[:4], digits[4:6], digits[6:9], digits[9:]]
    return " ".join(part for part in parts if part)


def level_of(code):
    """(kind, label) of the level whose code is ``code``: the one rule of
    levels, by the length of the code."""
    for kind, length, label in _LEVELS:
        if len(code) == length:
            return kind, f"{label} {format_code(code)}"
    return _SUBDIVISION[0], f"{_SUBDIVISION[1]} {format_code(code)}"


def code_lengths(connection):
    """The lengths of the levels' codes in the database, shortest first:
    2, 4, 6 and those of the national subdivisions it holds."""
    rows = connection.execute(
        "SELECT DISTINCT LENGTH(TRIM(CODE)) FROM vorn_text WHERE LENGTH(TRIM(CODE)) BETWEEN ? AND ?",
        (_SUBHEADING_LENGTH + 1, _LONGEST_CODE))
    return [length for _, length, _ in _LEVELS] + sorted(length for (length,) in rows)


def roman(number):
    """Section numbers are Roman: 1 -> I, 21 -> XXI."""
    numerals = (
        (10, "X"), (9, "IX"), (5, "V"), (4, "IV"), (1, "I"),
    )
    text = ""
    for value, numeral in numerals:
        while number >= value:
            text += numeral
            number -= value
    return text


@dataclasses.dataclass
class Level:
    """One level of the nomenclature on the code's path, with its notes."""

    kind: str  # "section", "group", "heading", "subheading" or "subdivision"
    code: str
    label: str
    name: str
    text: str
    pictures: list
    section: str = ""  # the number of its section


@dataclasses.dataclass
class Notes:
    """What the database holds for a code.

    ``digits`` is None when the code is not a commodity code. ``levels`` runs
    from the section down to the deepest level found; ``missing`` is the
    label of the first level of the code that has no notes, or of the code
    itself when it falls back to a level above it;
    ``contents`` lists (code, name) of the levels directly below the deepest
    one.
    """

    digits: str
    levels: list = dataclasses.field(default_factory=list)
    missing: str = None
    contents: list = dataclasses.field(default_factory=list)
    # The codes of the levels the page may link to (see the module's
    # description); None when the page links nowhere.
    known: set = None


def connect_read_only(path):
    if not path or not os.path.isfile(path):
        raise FileNotFoundError(f"Нет файла базы пояснений: {path}")
    uri = "file:" + urllib.parse.quote(os.fsencode(os.path.abspath(path))) + "?mode=ro"
    connection = sqlite3.connect(uri, uri=True)
    connection.text_factory = lambda data: data.decode("utf-8", "replace")
    return connection


def load_notes(db_path, code):
    """Reads the notes for ``code`` from the database at ``db_path``."""
    digits = normalize_code(code)
    if digits is None:
        return Notes(None)
    connection = connect_read_only(db_path)
    try:
        return _read_notes(connection, digits)
    finally:
        connection.close()


def link_targets(db_path, notes):
    """The codes that the texts of ``notes`` refer to and the database at
    ``db_path`` holds: the references that may become links."""
    codes = set()
    for level in notes.levels:
        for reference in _REFERENCE.finditer(level.text):
            codes.update(code.replace(" ", "") for code in _REFERENCED_CODE.findall(reference.group()))
    connection = connect_read_only(db_path)
    try:
        return {code for code in codes
                if connection.execute("SELECT 1 FROM vorn_text WHERE TRIM(CODE) = ? LIMIT 1", (code,)).fetchone()}
    finally:
        connection.close()


def _text_row(connection, where, *arguments):
    return connection.execute(
        "SELECT COALESCE(S, ''), COALESCE(NAME, ''), COALESCE(TEXT, '') FROM vorn_text "
        f"WHERE {where} ORDER BY ID LIMIT 1",
        arguments,
    ).fetchone()


def _pictures(connection, code):
    rows = connection.execute(
        "SELECT PICTURE FROM vorn_images WHERE TRIM(CODE) = ? AND PICTURE IS NOT NULL ORDER BY ID",
        (code,),
    )
    return [bytes(picture) for (picture,) in rows]


def _section_label(section):
    number = int(section) if section.isascii() and section.isdigit() else 0
    return f"Раздел {roman(number) if number > 0 else section}"


def _section_row(connection, section):
    return _text_row(connection, "S = ? AND COALESCE(TRIM(CODE), '') = '' AND COALESCE(TRIM(G), '') = ''", section)


def _read_section(connection, code):
    """A section's notes: its own level, and its groups below."""
    section = code[1:]
    row = _section_row(connection, section)
    if row is None:
        return Notes(code)
    contents = connection.execute(
        "SELECT TRIM(CODE), COALESCE(NAME, '') FROM vorn_text WHERE S = ? AND LENGTH(TRIM(CODE)) = 2 "
        "ORDER BY TRIM(CODE)", (section,)).fetchall()
    return Notes(code, [Level("section", "", _section_label(section), row[1], row[2], [], section)], None, contents)


def _read_notes(connection, digits):
    if digits.startswith("s"):
        return _read_section(connection, digits)
    levels = []
    missing = None
    section = None
    lengths = code_lengths(connection)
    for length in lengths:
        if len(digits) < length:
            break
        level_code = digits[:length]
        kind, label = level_of(level_code)
        row = _text_row(connection, "TRIM(CODE) = ?", level_code)
        if row is None:
            if length <= _SUBHEADING_LENGTH:
                missing = label
                break
            continue
        section = section or row[0]
        levels.append(Level(kind, level_code, label, row[1], row[2], _pictures(connection, level_code)))
    if levels and missing is None and levels[-1].code != digits:
        missing = level_of(digits)[1]
    if section:
        row = _section_row(connection, section)
        if row is not None:
            levels.insert(0, Level("section", "", _section_label(section), row[1], row[2], [], section))
    contents = []
    if levels and missing is None and levels[-1].kind != "section":
        parent = levels[-1].code
        below = [length for length in lengths if length > len(parent)]
        if below:
            contents = connection.execute(
                "SELECT TRIM(CODE), COALESCE(NAME, '') FROM vorn_text "
                "WHERE LENGTH(TRIM(CODE)) = ? AND SUBSTR(TRIM(CODE), 1, ?) = ? ORDER BY TRIM(CODE)",
                (below[0], len(parent), parent),
            ).fetchall()
    return Notes(digits, levels, missing, contents)


def _escape(text):
    """Text for the page: HTML-escaped, and lone surrogates (bytes that were
    not UTF-8, or broken text) shown as replacement characters, since a
    page is UTF-8."""
    text = text.encode("utf-8", "surrogatepass").decode("utf-8", "replace")
    return html.escape(text, quote=True)


def _picture_type(data):
    for magic, mime in _PICTURE_TYPES:
        if data.startswith(magic):
            return mime
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "image/webp"
    return None


def _link(href, inner, title=None):
    title = f' title="{_escape(title)}"' if title else ""
    return f'<a href="{_escape(href)}"{title}>{inner}</a>'


def _render_line(line, known):
    """A line of text, escaped; with ``known``, its references to the levels
    whose codes it holds become links to their pages."""
    if not known:
        return _escape(line)
    out, position = [], 0
    for reference in _REFERENCE.finditer(line):
        for code in _REFERENCED_CODE.finditer(reference.group()):
            start, end = reference.start() + code.start(), reference.start() + code.end()
            digits = code.group().replace(" ", "")
            if digits not in known:
                continue
            out.append(_escape(line[position:start]))
            out.append(_link(page_name(digits), _escape(line[start:end])))
            position = end
    out.append(_escape(line[position:]))
    return "".join(out)


def _render_text(text, known=None):
    """Blank lines part paragraphs; lines that begin with "- " are list items."""
    out = []
    for block in re.split(r"\n\s*\n", text.replace("\r\n", "\n").strip()):
        lines = [line.strip() for line in block.split("\n") if line.strip()]
        run, items = [], []
        for line in lines + [None]:
            is_item = line is not None and line.startswith("- ")
            if run and (is_item or line is None):
                out.append("<p>" + "<br>".join(_render_line(part, known) for part in run) + "</p>")
                run = []
            if items and not is_item:
                out.append("<ul>" + "".join(f"<li>{_render_line(item, known)}</li>" for item in items) + "</ul>")
                items = []
            if is_item:
                items.append(line[2:].strip())
            elif line is not None:
                run.append(line)
    return "\n".join(out)


def _render_pictures(level):
    figures = []
    for number, data in enumerate(level.pictures, 1):
        mime = _picture_type(data)
        if mime is None:
            continue
        uri = f"data:{mime};base64,{base64.b64encode(data).decode('ascii')}"
        caption = f"Рисунок {number}. {level.label}"
        figures.append(
            f'<figure><img src="{_escape(uri)}" alt="{_escape(caption)}">'
            f"<figcaption>{_escape(caption)}</figcaption></figure>"
        )
    return "\n".join(figures)


def _render_notes(level, known=None):
    if not level.text.strip():
        return '<p class="empty">Пояснений к этому уровню нет.</p>'
    return _render_text(level.text, known)


def _level_page(level):
    """The page of a level, a section's too."""
    return page_name(level.code or "s" + level.section)


def _render_level(level, known=None):
    name = _escape(level.name)
    if known is not None:
        name = _link(_level_page(level), name)
    parts = [
        f'<section class="level" id="{_escape(level.kind)}">',
        f'<h2><span class="label">{_escape(level.label)}</span>{name}</h2>',
        _render_notes(level, known),
        _render_pictures(level),
        "</section>",
    ]
    return "\n".join(part for part in parts if part)


def _shown_code(code):
    return code if len(code) <= _LONGEST_SHOWN_CODE else code[:_LONGEST_SHOWN_CODE] + "…"


def _notice(text):
    return f'<p class="notice">{text}</p>'


def _render_body(code, notes):
    """(label, heading, body) of the page: the deepest level found leads,
    the levels above it follow, nearest first."""
    if notes.digits is None:
        if not code.strip():
            return "", "Код не указан", [_notice("Укажите код товара по ТН ВЭД.")]
        return "", "Это не код ТН ВЭД", [_notice(
            f"«{_escape(_shown_code(code))}» не является кодом товара: "
            "код ТН ВЭД состоит из 2, 4 или от 6 до 10 цифр.")]
    levels = [level for level in notes.levels if level.kind != "section"] or notes.levels
    if not levels:
        if notes.digits.startswith("s"):
            shown = _section_label(notes.digits[1:])
            return "", shown, [_notice(f"Для раздела {_escape(shown[len('Раздел '):])} в базе пояснений нет записей.")]
        shown = format_code(notes.digits)
        return "", f"Код {shown}", [_notice(f"Для кода {_escape(shown)} в базе пояснений нет записей.")]
    deepest = levels[-1]
    body = [_render_path(notes.levels, notes.known is not None)]
    if notes.missing:
        body.append(_notice(f"Пояснений к уровню «{_escape(notes.missing)}» нет; "
                            "ниже приведены пояснения к вышестоящим уровням."))
    body.append(f'<section class="level current" id="{_escape(deepest.kind)}">')
    body.append(_render_notes(deepest, notes.known))
    body.append(_render_pictures(deepest))
    body.append("</section>")
    if notes.contents:
        body.append(_render_contents(notes.contents, notes.known is not None))
    parents = notes.levels[:-1]
    if parents:
        body.append('<h2 class="parents">Из пояснений к вышестоящим уровням</h2>')
        body.extend(_render_level(level, notes.known) for level in reversed(parents))
    return deepest.label, deepest.name, [part for part in body if part]


def _render_path(levels, links):
    """The path from the section down; each level links to its place on the
    page, or with ``links`` to its own page."""
    items = "".join(
        f'<li>{_link(_level_page(level) if links else "#" + level.kind, _escape(level.label), level.name)}</li>'
        for level in levels
    )
    return f'<nav class="path" aria-label="Место в номенклатуре"><ol>{items}</ol></nav>'


def _render_contents(contents, links):
    def row(code, name):
        shown = f'<span class="code">{_escape(format_code(code))}</span> {_escape(name)}'
        return f"<li>{_link(page_name(code), shown) if links else shown}</li>"

    rows = "".join(row(code, name) for code, name in contents)
    return f'<section class="contents"><h2>Входящие позиции</h2><ul>{rows}</ul></section>'


def render_page(code, caption, notes):
    """The whole page as text."""
    label, heading, body = _render_body(code, notes)
    caption = "" if caption is None else str(caption)
    title = f"{label}. {heading}" if label else heading
    return _PAGE.format(
        title=_escape(f"{title} · {caption}" if caption else title),
        caption=_escape(caption),
        label=f'<span class="label">{_escape(label)}</span>' if label else "",
        heading=_escape(heading),
        body="\n".join(body),
    )


def page_name(code):
    """The page's file name: only digits, letters, "-" and "."."""
    digits = normalize_code(code)
    if digits is not None:
        return f"tnved-{digits}.html"
    digest = hashlib.sha256(code.encode("utf-8", "surrogatepass")).hexdigest()[:16]
    return f"tnved-x{digest}.html"


def output_dir():
    """The folder the pages go to (see the module's description)."""
    configured = os.environ.get(OUTPUT_DIR_VARIABLE)
    if configured:
        return configured
    cache = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(cache):
        cache = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "vorntnved")


def write_page(page, name):
    """Writes the page into the output folder, replacing a page of the same
    name in one step, and returns its absolute path."""
    folder = os.path.abspath(output_dir())
    os.makedirs(folder, exist_ok=True)
    descriptor, temporary = tempfile.mkstemp(dir=folder, prefix=".tnved-", suffix=".tmp")
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8", newline="\n") as stream:
            stream.write(page)
        os.chmod(temporary, 0o644)
        path = os.path.join(folder, name)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise
    return path


_PAGE = """<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
:root {{
  color-scheme: light dark;
  --text: #1d232b; --muted: #5c6673; --back: #f7f6f2; --paper: #ffffff;
  --accent: #22577a; --accent-soft: #e4eef5; --line: #dcdfe3;
}}
@media (prefers-color-scheme: dark) {{
  :root {{
    --text: #e6e6e3; --muted: #a3abb5; --back: #16191d; --paper: #1e2227;
    --accent: #7fb3d5; --accent-soft: #26323d; --line: #343a42;
  }}
}}
* {{ box-sizing: border-box; }}
body {{
  margin: 0; background: var(--back); color: var(--text);
  font: 17px/1.6 "PT Serif", "Noto Serif", "DejaVu Serif", Georgia, serif;
}}
header.caption {{
  background: var(--accent); color: #fff; padding: .55rem 1.25rem;
  font: 600 .9rem/1.4 system-ui, "Segoe UI", "Noto Sans", "DejaVu Sans", sans-serif;
  letter-spacing: .01em;
}}
@media (prefers-color-scheme: dark) {{ header.caption {{ color: #10151a; }} }}
main {{
  max-width: 46rem; margin: 1.5rem auto 3rem; padding: 1.75rem 2rem 2rem;
  background: var(--paper); border: 1px solid var(--line); border-radius: 6px;
}}
h1, h2, nav, .label, .code, figcaption, .notice {{
  font-family: system-ui, "Segoe UI", "Noto Sans", "DejaVu Sans", sans-serif;
}}
h1 {{ font-size: 1.65rem; line-height: 1.25; margin: 0 0 1rem; }}
h2 {{ font-size: 1.15rem; line-height: 1.35; margin: 0 0 .6rem; }}
nav.path ol {{
  list-style: none; margin: 0 0 1.5rem; padding: 0; display: flex; flex-wrap: wrap;
  gap: .2rem .5rem; font-size: .9rem;
}}
nav.path li + li::before {{ content: "›"; margin-right: .5rem; color: var(--muted); }}
nav.path a {{ color: var(--accent); text-decoration: none; }}
section.level {{ border-left: 3px solid var(--line); padding: .1rem 0 .1rem 1.1rem; margin: 0 0 1.75rem; }}
.label {{
  display: block; color: var(--muted); font-size: .78rem; font-weight: 600;
  text-transform: uppercase; letter-spacing: .06em;
}}
p {{ margin: 0 0 .8rem; }}
ul {{ margin: 0 0 .8rem; padding-left: 1.4rem; }}
li {{ margin: .2rem 0; }}
.notice {{
  background: var(--accent-soft); border-radius: 4px; padding: .7rem .9rem; font-size: .95rem;
}}
.empty {{ color: var(--muted); font-style: italic; }}
.code {{ font-variant-numeric: tabular-nums; font-weight: 600; white-space: nowrap; }}
figure {{ margin: 1rem 0; }}
figure img {{
  display: block; max-width: 100%; height: auto; min-width: 12rem;
  border: 1px solid var(--line); border-radius: 4px; background: #fff;
}}
figcaption {{ color: var(--muted); font-size: .85rem; margin-top: .35rem; }}
section.level.current {{ border-left: 0; padding-left: 0; }}
h2.parents {{
  font-size: .95rem; color: var(--muted); border-top: 1px solid var(--line);
  padding-top: 1.1rem; margin-top: 2rem;
}}
section.contents {{ border-top: 1px solid var(--line); padding-top: 1rem; margin-bottom: 1.5rem; }}
section.contents ul {{ list-style: none; padding: 0; }}
@media (max-width: 40rem) {{ main {{ margin: 0; border: 0; border-radius: 0; padding: 1.25rem 1rem; }} }}
@media print {{
  header.caption {{ background: none; color: #000; padding: 0 0 .5rem; border-bottom: 1px solid #999; }}
  main {{ border: 0; margin: 0; padding: 0; max-width: none; }}
  nav.path a {{ color: #000; }}
}}
</style>
</head>
<body>
<header class="caption">{caption}</header>
<main>
<h1>{label}{heading}</h1>
{body}
</main>
</body>
</html>
"""
