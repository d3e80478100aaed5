#!/usr/bin/env python3
"""The rooms table of ARCHITECTURE.md as a check of the code.

Reads the table under "## Rooms" (first column: the room's folder in backticks; last column:
the rooms it depends on, in backticks), then every `#include "..."` of the project's C and C++
files, and fails on an include that crosses from one room into another that the room's row does
not list, naming the file, the line and the include. A window layout counts as included by the
file that includes its generated header (`ui_Unit1.h` is `resources/Unit1.ui`), together with
the headers of the custom controls the layout names.

A file belongs to the room whose folder is the longest leading part of its path; `engine` holds
the files directly in `engine/` and every folder of it that has no row of its own.

Usage: check_includes.py ROOT        check the tree at ROOT; exit 1 on a forbidden include
       check_includes.py ROOT --graph  print the rooms each room includes now
       check_includes.py --self-test   check the check on a small tree of its own
"""

import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
# Not the project's sources: hidden folders, and at the top the build folders (build/,
# build-asan/ ...) and the sample town, as .gitignore has them.
TOP_SKIPPED = re.compile(r"^(build|sample$)")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
GENERATED_LAYOUT = re.compile(r"^ui_(.+)\.h$")
NAME = re.compile(r"`([^`]+)`")


class TableError(Exception):
    pass


def read_rooms(architecture):
    """The rooms table: {room: set of rooms it may include}."""
    with open(architecture, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index("## Rooms")
    except ValueError:
        raise TableError(f'{architecture}: no "## Rooms" section')
    rows = []
    for number, line in enumerate(lines[start + 1:], start + 2):
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 3 or set(cells[0]) <= set("-: ") or cells[0] == "folder":
            continue
        rooms = NAME.findall(cells[0])
        if not rooms:
            raise TableError(f"{architecture}:{number}: a row without a folder in backticks")
        rows.append((number, rooms, NAME.findall(cells[-1])))
    if not rows:
        raise TableError(f"{architecture}: the Rooms table has no rows")
    allowed = {}
    for _, rooms, depends in rows:
        for room in rooms:
            allowed[room.rstrip("/")] = {d.rstrip("/") for d in depends}
    for number, rooms, depends in rows:
        for d in depends:
            if d.rstrip("/") not in allowed:
                raise TableError(f"{architecture}:{number}: `{d}` is not a room of the table")
    return allowed


def source_files(root):
    """Every file of the tree, relative to root, with forward slashes."""
    found = []
    for folder, folders, files in os.walk(root):
        top = os.path.samefile(folder, root)
        folders[:] = sorted(d for d in folders
                            if not d.startswith(".") and not (top and TOP_SKIPPED.match(d)))
        for name in sorted(files):
            found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


def room_of(path, rooms):
    best = None
    for room in rooms:
        if path == room or path.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def layout_headers(root, layout):
    """The headers of the custom controls that a .ui layout names."""
    try:
        tree = ElementTree.parse(os.path.join(root, layout))
    except ElementTree.ParseError:
        return []
    return [h.text.strip() for h in tree.iter("header") if h.text and h.text.strip()]


class Resolver:
    def __init__(self, root, files):
        self.root = root
        self.files = set(files)
        self.by_name = {}
        for f in files:
            self.by_name.setdefault(os.path.basename(f), []).append(f)

    def resolve(self, including, include, rooms):
        """The project files an include names: beside the including file, from the root, or
        the one file whose path ends so (the build's other include folders); [] for a system
        or generated header."""
        beside = os.path.normpath(os.path.join(os.path.dirname(including), include))
        beside = beside.replace(os.sep, "/")
        if beside in self.files:
            return [beside]
        if include in self.files:
            return [include]
        tail = "/" + include.lstrip("./")
        matches = [f for f in self.by_name.get(os.path.basename(include), [])
                   if ("/" + f).endswith(tail)]
        own = [f for f in matches if room_of(f, rooms) == room_of(including, rooms)]
        return own or matches


def check(root):
    """The forbidden includes of the tree at root, as lines of text, and the include graph."""
    allowed = read_rooms(os.path.join(root, "ARCHITECTURE.md"))
    files = source_files(root)
    resolver = Resolver(root, files)
    layouts = {os.path.basename(f)[:-3]: f for f in files if f.endswith(".ui")}
    faults = []
    graph = {}

    def cross(path, number, include, target, via=""):
        source_room = room_of(path, allowed)
        target_room = room_of(target, allowed)
        if target_room is None:
            faults.append(f"{target}: in no room of the Rooms table of ARCHITECTURE.md")
            return
        if source_room == target_room:
            return
        graph.setdefault(source_room, set()).add(target_room)
        if target_room not in allowed[source_room]:
            faults.append(f'{path}:{number}: #include "{include}"{via}: `{source_room}` '
                          f"may not include `{target_room}` (Rooms table of ARCHITECTURE.md)")

    for path in files:
        if not path.endswith(SOURCE_SUFFIXES):
            continue
        if room_of(path, allowed) is None:
            faults.append(f"{path}: in no room of the Rooms table of ARCHITECTURE.md")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                include = match.group(1)
                generated = GENERATED_LAYOUT.match(os.path.basename(include))
                if generated and generated.group(1) in layouts:
                    layout = layouts[generated.group(1)]
                    cross(path, number, include, layout)
                    for header in layout_headers(root, layout):
                        for target in resolver.resolve(layout, header, allowed):
                            cross(path, number, include, target,
                                  f" (its layout {layout} names {header})")
                    continue
                for target in resolver.resolve(path, include, allowed):
                    cross(path, number, include, target)
    return faults, graph


def self_test():
    """A tree with the real table and a forbidden include of each kind (across the layering, by
    a window layout, into the engine's internals past its public face): each is named."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "ARCHITECTURE.md"), encoding="utf-8") as f:
        architecture = f.read()
    tree = {
        "ARCHITECTURE.md": architecture,
        "shell/Unit1.h": "#pragma once\n",
        "engine/include/engine/engine.h": "#pragma once\n",
        "engine/include/engine/paths.h": "#pragma once\n",
        "engine/dbf/table_cache.h": '#include "engine/paths.h"\n',
        "engine/sql/bad.cpp": '#include "sql/bad.h"\n#include "shell/Unit1.h"\n',
        "engine/sql/bad.h": '#include "engine/engine.h"\n',
        "ui/help.cpp": '#include "engine/paths.h"\n#include "engine/dbf/table_cache.h"\n',
        "directory/query.cpp": '#include "engine/engine.h"\n#include <vector>\n',
        "resources/Unit9.ui": "<ui><customwidgets><customwidget><header>shell/Unit1.h</header>"
                              "</customwidget></customwidgets></ui>\n",
        "search/Unit9.cpp": '\n\n#include "ui_Unit9.h"\n#include "ui_Missing.h"\n',
    }
    expected = [
        'engine/sql/bad.cpp:2: #include "shell/Unit1.h"',
        'search/Unit9.cpp:3: #include "ui_Unit9.h" (its layout resources/Unit9.ui names '
        'shell/Unit1.h)',
        'ui/help.cpp:2: #include "engine/dbf/table_cache.h"',
    ]
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        faults, _ = check(root)
    ok = len(faults) == len(expected) and all(
        fault.startswith(want + ":") for fault, want in zip(sorted(faults), sorted(expected)))
    for fault in faults:
        print(fault)
    if not ok:
        print("FAIL: expected exactly these forbidden includes:\n  " + "\n  ".join(expected))
        return 1
    print("the check names each forbidden include and nothing else")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--graph"):
        print("usage: check_includes.py ROOT [--graph] | --self-test", file=sys.stderr)
        return 2
    try:
        faults, graph = check(argv[1])
    except TableError as error:
        print(f"FAIL: {error}")
        return 1
    if len(argv) == 3:
        for room in sorted(graph):
            print(f"{room}: " + ", ".join(sorted(graph[room])))
        return 0
    for fault in faults:
        print(fault)
    if faults:
        print(f"FAIL: {len(faults)} include(s) that the Rooms table of ARCHITECTURE.md does not "
              "list; change the code, or the table when the new dependency is sound")
        return 1
    print("every include between rooms is one the Rooms table of ARCHITECTURE.md lists")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
