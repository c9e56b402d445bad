#!/usr/bin/env python3
"""Fails when an include runs against the layers of docs/conventions.md.

Each source file belongs to a layer by where it stands and, for the notes
module's units beside the framework's (vorn_*), by its name; each layer may
include only the layers listed for it. Tests, benchmarks, fuzz targets and
the sample's tools may include anything. Prints one line per offending
include (file:line: what it includes and why that is not allowed).
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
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
    "notes": PLATFORM | {"interfaces", "framework", "notes"},
    # The host reaches a module only through its exports and interfaces.
    "host": PLATFORM | {"interfaces", "host"},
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
        return "notes" if parts[-1].startswith("vorn_") else "framework"
    if top in ("framework", "interfaces", "notes", "host"):
        return top
    return None


def main() -> int:
    failures = []
    for top in CHECKED:
        for source in sorted((ROOT / top).rglob("*")):
            if source.suffix not in (".h", ".cpp", ".c"):
                continue
            rel = pathlib.PurePosixPath(source.relative_to(ROOT).as_posix())
            mine = layer_of(rel)
            if mine is None:
                continue
            for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = layer_of(pathlib.PurePosixPath(match.group(1)))
                if target is not None and target not in ALLOWED[mine]:
                    failures.append(f"{rel}:{number}: includes {match.group(1)}: the {mine} layer "
                                    f"may not include the {target} layer")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
