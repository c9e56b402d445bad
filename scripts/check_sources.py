#!/usr/bin/env python3
"""Fails when a C or C++ source of the tests, benchmarks or fuzz targets is
named by no CMake list, so that a forgotten file cannot silently drop out of
the build, and when one of their CMakeLists.txt takes sources by pattern
(file(GLOB ...)), which would hide such a file again.

Every .cpp and .c file below tests/, bench/ and fuzz/ must be named, as a
path from the folder of a CMakeLists.txt below the same top folder (or from
${CMAKE_CURRENT_SOURCE_DIR} or ${CMAKE_SOURCE_DIR}), outside comments.
Prints one line per offence (the file, and why).

  check_sources.py [--root FOLDER]   checks the tree at FOLDER (default: this
                                     script's tree)
"""
import os
import pathlib
import re
import sys

import check_layers  # beside this script: the command line the checks share

CHECKED = ["tests", "bench", "fuzz"]
SOURCE_SUFFIXES = (".cpp", ".c")
# A quoted argument, or an unquoted one (CMake parts arguments at blanks and
# parentheses).
ARGUMENT = re.compile(r'"((?:[^"\\]|\\.)*)"|([^\s()"]+)')
GLOB = re.compile(r"\bfile\s*\(\s*GLOB(_RECURSE)?\b", re.IGNORECASE)
# A project of its own (one built against an installed tree by a test, not a
# part of this build) may look for what it finds installed by pattern.
PROJECT = re.compile(r"\bproject\s*\(", re.IGNORECASE)


def without_comments(text: str) -> str:
    """The CMake text with its line comments (# outside quotes) blanked."""
    lines = []
    for line in text.splitlines():
        quoted = False
        for i, c in enumerate(line):
            if c == '"' and (i == 0 or line[i - 1] != "\\"):
                quoted = not quoted
            elif c == "#" and not quoted:
                line = line[:i]
                break
        lines.append(line)
    return "\n".join(lines)


def named_paths(root: pathlib.Path, cmake: pathlib.Path):
    """The root-relative paths that a CMakeLists.txt's arguments name."""
    folder = cmake.parent.relative_to(root).as_posix()
    names = set()
    for match in ARGUMENT.finditer(without_comments(cmake.read_text(encoding="utf-8"))):
        argument = match.group(1) if match.group(1) is not None else match.group(2)
        for value in argument.split(";"):
            if value.startswith("${CMAKE_SOURCE_DIR}/"):
                path = value[len("${CMAKE_SOURCE_DIR}/"):]
            elif value.startswith("${CMAKE_CURRENT_SOURCE_DIR}/"):
                path = folder + "/" + value[len("${CMAKE_CURRENT_SOURCE_DIR}/"):]
            else:
                path = folder + "/" + value
            names.add(os.path.normpath(path))
    return names


def check(root: pathlib.Path):
    """One line for each source under root's checked folders that no list names."""
    failures = []
    for top in CHECKED:
        base = root / top
        if not base.is_dir():
            continue
        names = set()
        for cmake in sorted(base.rglob("CMakeLists.txt")):
            rel = cmake.relative_to(root).as_posix()
            text = without_comments(cmake.read_text(encoding="utf-8"))
            if GLOB.search(text) and not PROJECT.search(text):
                failures.append(f"{rel}: takes sources by pattern (file(GLOB ...)): name each source")
            names |= named_paths(root, cmake)
        for source in sorted(base.rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            rel = source.relative_to(root).as_posix()
            if rel not in names:
                failures.append(f"{rel}: no CMake list below {top}/ names it, so no target builds it")
    return failures


if __name__ == "__main__":
    sys.exit(check_layers.run(sys.argv[1:], check, "check_sources.py"))
