#!/usr/bin/env python3
"""Fails when an include runs against the layers of docs/conventions.md.

Each source file belongs to a layer by where it stands and, for the notes
module's units beside the framework's (vorn_*), by its name; the host's
folders db and notes are layers of their own below the host's top level; each layer may
include only the layers listed for it. An include names its file from the
root of the tree; one that names it from the including file's folder
("../table/cdsTable.h") is refused, and its layer is judged by the file it
reaches. Tests, benchmarks, fuzz targets and the sample's tools may include
anything. Prints one line per offending include (file:line: what it includes
and why that is not allowed).

  check_layers.py [--root FOLDER]   checks the tree at FOLDER (default: this
                                    script's tree)
"""
import os
import pathlib
import re
import sys

CHECKED = ["platform", "interfaces", "framework", "moduleinfo", "data", "table", "notes", "host"]
# The COM value types: below the run-time library, which uses them. The
# contract's C headers and its shared library (platform/oleaut) stand with them.
COM_VALUES = {"guid.h", "hresult.h", "unknown.h", "widestring.h", "bstr.h", "currency.h"}

PLATFORM = {"com-values", "rtl", "com", "forms", "python", "db"}
ALLOWED = {
    "com-values": {"com-values"},
    "rtl": {"com-values", "rtl"},
    "com": {"com-values", "rtl", "com"},
    "forms": {"com-values", "rtl", "com", "forms"},
    "python": {"com-values", "rtl", "com", "python"},
    "db": {"com-values", "rtl", "com", "forms", "db"},
    "interfaces": PLATFORM | {"interfaces"},
    "framework": PLATFORM | {"interfaces", "framework"},
    # moduleinfo, data and table: the framework's units, which use one another.
    "units": PLATFORM | {"interfaces", "framework", "units"},
    "notes": PLATFORM | {"interfaces", "framework", "units", "notes"},
    # The host reaches a module only through its exports and interfaces. Its
    # three parts: the database side, the notes on it, and the host itself
    # (module loading, the server, the session, the dialogs) on both.
    "host-db": PLATFORM | {"interfaces", "host-db"},
    "host-notes": PLATFORM | {"interfaces", "host-db", "host-notes"},
    "host": PLATFORM | {"interfaces", "host-db", "host-notes", "host"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path: pathlib.PurePosixPath):
    parts = path.parts
    top = parts[0]
    if top == "platform":
        if len(parts) < 3:
            return None
        if parts[1] == "com" and parts[2] in COM_VALUES or parts[1] == "oleaut":
            return "com-values"
        return parts[1] if parts[1] in PLATFORM else None
    if top in ("moduleinfo", "data", "table"):
        return "notes" if parts[-1].startswith("vorn_") else "units"
    if top == "host" and len(parts) > 2 and parts[1] in ("db", "notes"):
        return "host-" + parts[1]
    if top in ("framework", "interfaces", "notes", "host"):
        return top
    return None


def reached(root: pathlib.Path, source: pathlib.PurePosixPath, named: str):
    """The file an include reaches, from the root, and whether it was named
    from the including file's folder instead (as the compiler looks there
    first for a quoted include)."""
    beside = os.path.normpath(os.path.join(source.parent.as_posix(), named))
    if beside.startswith("..") or os.path.isabs(named):
        return None, True
    if (root / beside).is_file() and beside != named:
        return pathlib.PurePosixPath(beside), True
    from_root = os.path.normpath(named)
    if from_root.startswith(".."):
        return None, True
    return pathlib.PurePosixPath(from_root), from_root != named


def check(root: pathlib.Path):
    """One line for each include under root that breaks the rules."""
    failures = []
    for top in CHECKED:
        for source in sorted((root / top).rglob("*")):
            if source.suffix not in (".h", ".cpp", ".c"):
                continue
            rel = pathlib.PurePosixPath(source.relative_to(root).as_posix())
            mine = layer_of(rel)
            if mine is None:
                continue
            for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                named = match.group(1)
                path, relative = reached(root, rel, named)
                if relative:
                    failures.append(f"{rel}:{number}: includes {named} from its own folder: "
                                    f"includes name their file from the root of the tree")
                target = layer_of(path) if path is not None else None
                if target is not None and target not in ALLOWED[mine]:
                    failures.append(f"{rel}:{number}: includes {named}: the {mine} layer "
                                    f"may not include the {target} layer")
    return failures


def run(argv, check_tree, script: str) -> int:
    """The command line of a check of the tree (this one, check_sources.py):
    [--root FOLDER]; prints each failure on standard error and answers 1 when
    there is one, 2 for a wrong command line, 0 otherwise."""
    root = pathlib.Path(__file__).resolve().parent.parent
    if len(argv) == 2 and argv[0] == "--root":
        root = pathlib.Path(argv[1]).resolve()
    elif argv:
        print(f"usage: {script} [--root FOLDER]", file=sys.stderr)
        return 2
    failures = check_tree(root)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:], check, "check_layers.py"))
