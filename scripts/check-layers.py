#!/usr/bin/env python3
"""Checks that every #include under src/ and apps/ obeys the layer order of
docs/architecture.md.

The document's numbered lists under "## Order inside `kiln`", "## Order inside `hearth`" and
"## Apps" are the order: each item starts with the backticked names of its folders (before the
first dash); a folder may include folders of earlier items only. kiln comes before hearth, and
hearth before the apps. Every folder that exists must be listed, and every listed folder must
exist, so the document cannot drift from the tree.

Usage: check-layers.py [--root DIR]   (exit 0 when clean, 1 naming each offending include)
       check-layers.py --self-test     (the checker on a small tree with known faults)
"""

import argparse
import pathlib
import re
import sys

SECTIONS = {
    "## Order inside `kiln`": "src/kiln",
    "## Order inside `hearth`": "src/hearth",
    "## Apps": "apps",
}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s+"([^"]+)"', re.MULTILINE)
ITEM = re.compile(r"^(\d+)\.\s+(.*)$")
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".cc", ".cpp", ".c", ".inc"}


def read_order(doc: str) -> tuple[dict[str, int], list[str]]:
    """Maps "src/kiln/core" and the like to a global rank; returns problems found."""
    ranks: dict[str, int] = {}
    problems: list[str] = []
    base = 0
    for heading, root in SECTIONS.items():
        start = doc.find(heading + "\n")
        if start < 0:
            problems.append(f"docs/architecture.md: no section {heading!r}")
            continue
        body = doc[start + len(heading) + 1 :]
        end = body.find("\n## ")
        if end >= 0:
            body = body[:end]
        top = 0
        for line in body.splitlines():
            match = ITEM.match(line)
            if not match:
                continue
            number = int(match.group(1))
            head = re.split(r"\s[—-]\s", match.group(2), maxsplit=1)[0]
            names = re.findall(r"`([^`]+)`", head)
            if not names:
                problems.append(f"docs/architecture.md: item {number} of {heading!r} names no folder")
            for name in names:
                ranks[f"{root}/{name}"] = base + number
            top = max(top, number)
        base += top + 1
    return ranks, problems


def folders_on_disk(root: pathlib.Path) -> set[str]:
    found = set()
    for parent in SECTIONS.values():
        for child in (root / parent).iterdir():
            if child.is_dir():
                found.add(f"{parent}/{child.name}")
    return found


def owner(path: str, ranks: dict[str, int]) -> str | None:
    """The listed folder a repository-relative path lies in."""
    parts = path.split("/")
    for depth in (3, 2):
        key = "/".join(parts[:depth])
        if key in ranks:
            return key
    return None


def resolve(root: pathlib.Path, including: pathlib.Path, name: str) -> str | None:
    for base in (including.parent, root / "src", root / "apps"):
        candidate = base / name
        if candidate.is_file():
            return candidate.resolve().relative_to(root.resolve()).as_posix()
    return None


def check(root: pathlib.Path) -> list[str]:
    doc = (root / "docs/architecture.md").read_text(encoding="utf-8")
    ranks, problems = read_order(doc)
    on_disk = folders_on_disk(root)
    # A folder listed as "assets/nrbf" is part of its parent's listing; only top folders count.
    listed_tops = {"/".join(k.split("/")[:3]) if k.startswith("src/") else "/".join(k.split("/")[:2])
                   for k in ranks}
    for folder in sorted(on_disk - listed_tops):
        problems.append(f"docs/architecture.md does not list {folder}")
    for folder in sorted(listed_tops - on_disk):
        problems.append(f"docs/architecture.md lists {folder}, which does not exist")

    for parent in SECTIONS.values():
        for file in sorted((root / parent).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            rel = file.relative_to(root).as_posix()
            source = owner(rel, ranks)
            if source is None:
                continue
            text = file.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                name = match.group(1)
                target_path = resolve(root, file, name)
                if target_path is None:
                    continue  # generated or third-party; the compiler checks those
                target = owner(target_path, ranks)
                if target is None or target == source:
                    continue
                if ranks[target] >= ranks[source]:
                    line = text.count("\n", 0, match.start()) + 1
                    way = "sideways" if ranks[target] == ranks[source] else "up"
                    problems.append(f"{rel}:{line}: #include \"{name}\" points {way} "
                                    f"({source} may not use {target})")
    return problems


def self_test() -> int:
    """Runs the check on a small tree holding one fault of each kind it must report."""
    import tempfile

    doc = """## Order inside `kiln`\n1. `low` — base.\n2. `high`, `peer` — above.\n
## Order inside `hearth`\n1. `sys` — the system.\n2. `gone` — listed, not on disk.\n
## Apps\n1. `app` — a program.\n"""
    files = {
        "docs/architecture.md": doc,
        "src/kiln/low/a.h": '#include "kiln/high/b.h"\n',  # up
        "src/kiln/high/b.h": '#include "kiln/low/a.h"\n#include "kiln/peer/c.h"\n',  # sideways
        "src/kiln/peer/c.h": "\n",
        "src/kiln/extra/d.h": "\n",  # not listed
        "src/hearth/sys/e.cc": '#include "kiln/low/a.h"\n#include <vector>\n#include "app/f.h"\n',
        "apps/app/f.h": '#include "sys/e.h"\n#include "hearth/sys/g.h"\n',
        "src/hearth/sys/g.h": "\n",
    }
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        got = sorted(check(root))
    want = sorted([
        "docs/architecture.md does not list src/kiln/extra",
        "docs/architecture.md lists src/hearth/gone, which does not exist",
        'src/kiln/low/a.h:1: #include "kiln/high/b.h" points up (src/kiln/low may not use src/kiln/high)',
        'src/kiln/high/b.h:2: #include "kiln/peer/c.h" points sideways (src/kiln/high may not use src/kiln/peer)',
        'src/hearth/sys/e.cc:3: #include "app/f.h" points up (src/hearth/sys may not use apps/app)',
    ])
    if got != want:
        print("check-layers self-test failed:", *got, sep="\n  ", file=sys.stderr)
        return 1
    print("check-layers self-test: every planted fault reported")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent,
                        type=pathlib.Path, help="repository root")
    parser.add_argument("--self-test", action="store_true", help="check the checker")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    problems = check(args.root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print("check-layers: every include follows docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
