#!/usr/bin/env python3
"""Holds every #include of src/ and tests/ to the module graph and to the layer order.

Each folder of src/ is one library (see cmake/QuenlaModule.cmake). An include of another module's
header is sound when

  1. the including file's target links that module, directly or through the PUBLIC_DEPS of a
     module it links (what the compiler can see through the modules' include roots), and
  2. for files of src/, the included module's layer is not above the including file's layer:

       foundation < domain < services < workspace < ui < app

     Within one layer modules may include each other. A target that links a module of a higher
     layer is reported too, include or not.

A program of a folder in CONFINED_FOLDERS may link the modules of the folders listed for it and no
others.

The table FOLDER_LAYERS places each top folder of src/ (and a few sub-folders that stand lower than
their parent); a new top folder must be added to it.

Usage: check-includes.py --source-dir <repository> --targets <build>/quenla-targets.tsv
The targets file is written by CMake at configure time (quenla_write_target_graph): one line per
library or program, with tab-separated name, source folder, sources, links and public links.
Exits 1 and lists every violation when there is one.
"""

import argparse
import os
import re
import sys

LAYERS = ["foundation", "domain", "services", "workspace", "ui", "app"]

# Top folder of src/ -> layer. The core folders that do the work below the window are services.
FOLDER_LAYERS = {
    "foundation": "foundation",
    "domain": "domain",
    "audio": "services",
    "automation": "services",
    # Shared with the command-line client, which has none of the engine, audio or windows.
    "automation/protocol": "domain",
    "bridges": "services",
    "documents": "services",
    "engine": "services",
    "projects": "services",
    "queue": "services",
    "reporting": "services",
    "timeline": "services",
    "voices": "services",
    "workspace": "workspace",
    # The first-run flow's widget-free parts: its model, players and tour, above the services.
    "onboarding": "workspace",
    "ui": "ui",
    "app": "app",
    "cli": "app",
    "read-aloud-host": "app",
}

# Programs that stand apart from the studio: the only folders of src/ whose modules they may link.
# The command-line client speaks the spool's files and nothing else, so that it starts fast and
# works with no display.
CONFINED_FOLDERS = {
    "cli": ("foundation", "automation/protocol"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CHECKED_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


class Target:
    def __init__(self, name, source_dir, sources, links, public):
        self.name = name
        self.source_dir = source_dir
        self.sources = sources
        self.links = links
        self.public = public


def split_list(field):
    return [item for item in field.split(";") if item]


def read_targets(path):
    targets = {}
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            fields = line.split("\t")
            if len(fields) != 5:
                sys.exit(f"{path}:{number}: expected 5 tab-separated fields, found {len(fields)}")
            name, source_dir, sources, links, public = fields
            targets[name] = Target(name, os.path.normpath(source_dir),
                                   [os.path.normpath(s) for s in split_list(sources)],
                                   split_list(links), split_list(public))
    return targets


def visible_modules(target, targets):
    """The target itself, what it links, and the public links of those, transitively."""
    seen = {target.name}
    pending = [dep for dep in target.links if dep in targets]
    while pending:
        name = pending.pop()
        if name in seen:
            continue
        seen.add(name)
        pending.extend(dep for dep in targets[name].public if dep in targets)
    return seen


def layer_of(path, src_dir):
    """The layer of a file or folder under src/, or None outside src/; raises KeyError for a top
    folder missing from the table."""
    relative = os.path.relpath(path, src_dir)
    if relative.startswith(".."):
        return None
    parts = relative.split(os.sep)
    nested = "/".join(parts[:2])
    if nested in FOLDER_LAYERS:
        return FOLDER_LAYERS[nested]
    return FOLDER_LAYERS[parts[0]]


def resolve(including_file, spelled, bracket, src_dir):
    """The file of src/ that an include names, or None for a system, Qt or test header."""
    if bracket == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(including_file), spelled))
        if os.path.isfile(beside):
            return beside if beside.startswith(src_dir + os.sep) else None
    from_src = os.path.normpath(os.path.join(src_dir, spelled))
    if from_src.startswith(src_dir + os.sep) and os.path.isfile(from_src):
        return from_src
    return None


def check(source_dir, targets_file):
    source_dir = os.path.normpath(os.path.abspath(source_dir))
    src_dir = os.path.join(source_dir, "src")
    targets = read_targets(targets_file)
    ours = {name: t for name, t in targets.items()
            if t.source_dir == source_dir or t.source_dir.startswith(source_dir + os.sep)}

    owner = {}  # header of src/ -> module target
    for target in ours.values():
        if target.source_dir.startswith(src_dir + os.sep):
            for source in target.sources:
                if source.startswith(src_dir + os.sep) and source.endswith((".h", ".hpp")):
                    owner.setdefault(source, target.name)

    problems = []

    def where(path):
        return os.path.relpath(path, source_dir)

    def layer_or_report(path, context):
        try:
            return layer_of(path, src_dir)
        except KeyError:
            top = os.path.relpath(path, src_dir).split(os.sep)[0]
            problems.append(f"{context}: src/{top}/ has no layer; add it to FOLDER_LAYERS in "
                            f"scripts/check-includes.py")
            return None

    for target in sorted(ours.values(), key=lambda t: t.name):
        visible = visible_modules(target, targets)
        target_layer = layer_or_report(target.source_dir, target.name) \
            if target.source_dir.startswith(src_dir + os.sep) else None

        if target_layer:
            for dep in target.links:
                if dep not in ours or not ours[dep].source_dir.startswith(src_dir + os.sep):
                    continue
                relative = os.path.relpath(ours[dep].source_dir, src_dir).replace(os.sep, "/")
                confined = CONFINED_FOLDERS.get(
                    os.path.relpath(target.source_dir, src_dir).split(os.sep)[0])
                if confined and relative not in confined:
                    problems.append(f"{target.name} links {dep} (src/{relative}); it may link "
                                    f"only {', '.join(confined)}")
                dep_layer = layer_or_report(ours[dep].source_dir, target.name)
                if dep_layer and LAYERS.index(dep_layer) > LAYERS.index(target_layer):
                    problems.append(f"{target.name} ({target_layer}) links {dep} ({dep_layer}), "
                                    f"a higher layer")

        for source in target.sources:
            if not source.endswith(CHECKED_SUFFIXES) or not os.path.isfile(source):
                continue
            if not (source.startswith(src_dir + os.sep)
                    or source.startswith(os.path.join(source_dir, "tests") + os.sep)):
                continue
            file_layer = layer_or_report(source, where(source)) \
                if source.startswith(src_dir + os.sep) else None
            with open(source, encoding="utf-8", errors="replace") as stream:
                for number, line in enumerate(stream, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = resolve(source, match.group(2), match.group(1), src_dir)
                    if header is None:
                        continue
                    module = owner.get(header)
                    if module is None:
                        problems.append(f"{where(source)}:{number}: includes {where(header)}, "
                                        f"which no module owns")
                        continue
                    spot = f"{where(source)}:{number}: {target.name} includes {where(header)}"
                    if module not in visible:
                        problems.append(f"{spot} of {module}, which it does not link")
                    if file_layer:
                        header_layer = layer_or_report(header, spot)
                        if header_layer and LAYERS.index(header_layer) > LAYERS.index(file_layer):
                            problems.append(f"{spot}: {header_layer} is above {file_layer}")
    return sorted(set(problems))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--targets", required=True)
    arguments = parser.parse_args()
    problems = check(arguments.source_dir, arguments.targets)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include problem(s); layers: {' < '.join(LAYERS)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
