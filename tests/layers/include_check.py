#!/usr/bin/env python3
"""Fails on an #include that climbs a layer.

Reads every #include of the tree's C++ files that names a file of the tree
(`"..."` beside the including file first, then from the root; `<...>` from
the root) and checks it against the layers, lowest first:

  Platform       includes nothing of ours
  PlimsekKit     Platform only
  VantoroShared  Platform and PlimsekKit
  VantoroKit     the three, and inside it, by area:
                   Core, Recognition < Admin < Components < tool areas < shell areas
                 (Widget counts as a tool area; the shell areas are Overview,
                 MenuBar, Agent and UI). A tool area includes no other tool
                 area unless allowed-pairs.txt (beside this file) names the
                 pair with its reason, and no two areas include each other.
  programs       (Vantoro, VantoroAgent, VantoroHelper, VantoroWidget) the
                 libraries, not one another

Models adapt engines for pages, never the other way: a model file is one a
VantoroKit CMakeLists.txt gives to VantoroModels or to the QML module
(vantoro_qml), or one named *Model*, *Rows* or *View*; every other file of
VantoroKit is engine code and includes no model file, and neither does the
agent program. A model includes no model of another area either: what two
tools share goes through their engines (Components' shared model parts, and
UI, which makes every model, excepted); allowed-pairs.txt may name a pair
left to move as "model From -> To: why".

Tests and benchmarks may include anything; nothing else includes them.
Includes that name no file of the tree (generated headers such as
BuildInfo.h or *.moc) are not ours to order and are passed over.

Usage: include_check.py [--root DIR] [--allowed FILE] [--counts]
Prints one line per climbing include and exits 1 when there is one;
--counts prints the number of includes between areas instead.
"""
import argparse
import os
import re
import sys
from collections import Counter

LIBRARIES = ["Platform", "PlimsekKit", "VantoroShared", "VantoroKit"]
PROGRAMS = ["Vantoro", "VantoroAgent", "VantoroHelper", "VantoroWidget"]
FREE = ["tests", "bench"]  # may include anything
KIT_TIERS = {"Core": 0, "Recognition": 0, "Admin": 1, "Components": 2}
SHELL = {"Overview", "MenuBar", "Agent", "UI"}
TOOL_TIER, SHELL_TIER = 3, 4
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
MODEL_NAME = re.compile(r"Model|Rows|View")
AGENT = "VantoroAgent"


def area(path):
    """The area of a path relative to the root: "Platform", "VantoroKit/Core",
    "Vantoro", "tests"...; None for a file of no area (the root's own)."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "VantoroKit":
        return "VantoroKit/" + parts[1] if len(parts) > 2 else "VantoroKit"
    return parts[0]


def kit_tier(name):
    if name in KIT_TIERS:
        return KIT_TIERS[name]
    return SHELL_TIER if name in SHELL else TOOL_TIER


def read_allowed(path):
    """{(from, to): reason} from lines "From -> To: reason", and
    {("model", from, to): reason} from lines "model From -> To: reason";
    '#' starts a comment."""
    allowed, errors = {}, []
    if not path or not os.path.exists(path):
        return allowed, errors
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"(model\s+)?(\w+)\s*->\s*(\w+)\s*:\s*(\S.*)", line)
            if not m:
                errors.append(f"{path}:{number}: expected \"From -> To: reason\"")
                continue
            key = ("model", m.group(2), m.group(3)) if m.group(1) else (m.group(2), m.group(3))
            allowed[key] = m.group(4)
    return allowed, errors


def resolve(root, rel, target, quoted):
    """The included file relative to the root, as the compiler finds it (a
    quoted name beside the including file first); None when it is not a file
    of the tree."""
    places = [os.path.dirname(rel), ""] if quoted else [""]
    for place in places:
        path = os.path.normpath(os.path.join(place, target))
        if path.startswith(".."):
            continue
        if os.path.isfile(os.path.join(root, path)):
            return path.replace(os.sep, "/")
    return None


def includes(root):
    """(file, line number, included path) for every include of a file of the
    tree, the included path relative to the root; includes of files that are
    not in the tree are left out."""
    for top in LIBRARIES + PROGRAMS + FREE:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root)
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, rel, m.group(1) or m.group(2), m.group(1) is not None)
                        if target:
                            yield rel, number, target


def model_files(root):
    """The files of VantoroKit its CMakeLists.txt files give to VantoroModels
    or to the QML module, relative to the root."""
    found = set()
    kit = os.path.join(root, "VantoroKit")
    for folder, dirs, files in os.walk(kit):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
            text = re.sub(r"#.*", "", f.read())
        for block in re.findall(r"(?:target_sources\s*\(\s*VantoroModels|vantoro_qml\s*\()([^)]*)\)", text):
            for word in block.split():
                if word.endswith(SOURCES):
                    found.add(os.path.relpath(os.path.join(folder, word), root).replace(os.sep, "/"))
    return found


def is_model(path, models):
    return path in models or bool(MODEL_NAME.search(os.path.basename(path)))


# Areas a model of another area may include (shared model parts), and the
# area whose models include every other's (the app store makes them).
SHARED_MODELS = {"Components"}
COMPOSER = "UI"


def model_pair(source, target, models):
    """(from, to) areas when `source` is a model including another area's
    model; None otherwise."""
    if not (source.startswith("VantoroKit/") and target.startswith("VantoroKit/")):
        return None
    if not (is_model(source, models) and is_model(target, models)):
        return None
    a, b = area(source).split("/", 1)[-1], area(target).split("/", 1)[-1]
    if a == b or COMPOSER in (a, b) or b in SHARED_MODELS:
        return None
    return a, b


def problem(source, target, allowed, models=frozenset()):
    """Why including `target` from `source` climbs; None when it does not."""
    why = layer_problem(source, target, allowed)
    if why or not (target.startswith("VantoroKit/") and is_model(target, models)):
        return why
    if source.startswith("VantoroKit/") and not is_model(source, models):
        return "engine code includes a model: models adapt engines, never the other way"
    if area(source) == AGENT:
        return "the agent includes a model: it drives engines alone"
    pair = model_pair(source, target, models)
    if pair and ("model",) + pair not in allowed:
        return f"a model of {pair[0]} includes a model of {pair[1]}: models share through engines, never each other"
    return None


def layer_problem(source, target, allowed):
    a, b = area(source), area(target)
    if a is None or a == b or a in FREE:
        return None
    if b in FREE:
        return f"{a} includes {b}, which only tests and benchmarks may"
    top_a, top_b = a.split("/")[0], b.split("/")[0]
    if top_a in PROGRAMS:
        return f"program {a} includes program {b}" if top_b in PROGRAMS else None
    if top_b in PROGRAMS:
        return f"{a} includes program {b}"
    la, lb = LIBRARIES.index(top_a), LIBRARIES.index(top_b)
    if top_a == "Platform":
        return f"Platform includes nothing of ours, here {top_b}" if top_b != "Platform" else None
    if lb > la:
        allowed_names = ", ".join(LIBRARIES[:la]) or "nothing"
        return f"{top_a} may include only {allowed_names}, here {top_b}"
    if la > lb or top_a != "VantoroKit":
        return None
    ka, kb = a.split("/", 1)[1] if "/" in a else "", b.split("/", 1)[1] if "/" in b else ""
    if not ka or not kb:
        return None
    ta, tb = kit_tier(ka), kit_tier(kb)
    if tb > ta:
        return f"{ka} (tier {ta}) includes {kb} (tier {tb}): Core < Admin < Components < tool areas < shell areas"
    if ta == tb == TOOL_TIER and (ka, kb) not in allowed:
        return f"tool area {ka} includes tool area {kb}, a pair not in allowed-pairs.txt"
    return None


def check(root, allowed):
    lines = []
    edges = {}
    used = set()
    models = model_files(root)
    for source, number, target in includes(root):
        why = problem(source, target, allowed, models)
        if why:
            lines.append(f"{source}:{number}: includes \"{target}\": {why}")
        a, b = area(source), area(target)
        if a and b and a != b and a.startswith("VantoroKit/") and b.startswith("VantoroKit/"):
            edges.setdefault((a, b), (source, number))
            used.add((a.split("/")[1], b.split("/")[1]))
            pair = model_pair(source, target, models)
            if pair:
                used.add(("model",) + pair)
    for (a, b), (source, number) in sorted(edges.items()):
        if (b, a) in edges and a < b:
            other = edges[(b, a)]
            lines.append(f"{source}:{number}: {a} and {b} include each other "
                         f"(and {other[0]}:{other[1]})")
    for pair in sorted(set(allowed) - used):
        lines.append(f"allowed-pairs.txt: {' '.join(pair[:-1])} -> {pair[-1]} is allowed but no longer included; "
                     "remove the line")
    return lines


def counts(root):
    table = Counter()
    for source, _, target in includes(root):
        a, b = area(source), area(target)
        if a and b and a != b and a not in FREE:
            table[(a, b)] += 1
    return table


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--allowed", default=os.path.join(here, "allowed-pairs.txt"))
    parser.add_argument("--counts", action="store_true")
    args = parser.parse_args()
    if args.counts:
        for (a, b), n in sorted(counts(args.root).items()):
            print(f"{n:5d}  {a} -> {b}")
        return 0
    allowed, errors = read_allowed(args.allowed)
    lines = errors + check(args.root, allowed)
    for line in lines:
        print(line)
    if lines:
        print(f"{len(lines)} problem(s) with the includes")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
