#!/usr/bin/env python3
"""Fails when a C++ file of the repository is not laid out as its .clang-format says.

Every tracked .cpp and .h file (every one under the source directory when it is not a git
checkout) is run through clang-format without changing it. The files that differ are listed,
with the first line that differs, and the check exits 1; mend them with `clang-format -i FILE`.

Usage: check-format.py --source-dir <repository> [--clang-format <program>]
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

SUFFIXES = (".cpp", ".h")
SKIPPED_FOLDERS = {".git", "build", "build-sanitize", "build-fuzz"}


def tracked_files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", "*.cpp", "*.h"],
                                check=True, capture_output=True).stdout
        return [name for name in listed.decode("utf-8").split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = [s for s in subfolders
                             if s not in SKIPPED_FOLDERS and not s.startswith("build")]
            for name in names:
                if name.endswith(SUFFIXES):
                    found.append(os.path.relpath(os.path.join(folder, name), root))
        return sorted(found)


VIOLATION = re.compile(r"^(.+?):(\d+):\d+: (?:warning|error): code should be clang-formatted")


def check(root, program, names):
    """Formats a batch of files in one clang-format run, which only reports where they differ."""
    result = subprocess.run([program, "--dry-run", "--style=file", "--"] + names,
                            capture_output=True, cwd=root)
    findings = {}
    for line in result.stderr.decode("utf-8", "replace").splitlines():
        match = VIOLATION.match(line)
        if match:
            findings.setdefault(match.group(1), (int(match.group(2)), ""))
    if result.returncode != 0 and not findings:
        message = result.stderr.decode("utf-8", "replace").strip()
        findings = {name: (0, message) for name in names}
    return [(name, line, error) for name, (line, error) in findings.items()]


def batches(names, count):
    size = max(1, (len(names) + count - 1) // count)
    return [names[i:i + size] for i in range(0, len(names), size)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--clang-format", default=os.environ.get("CLANG_FORMAT", "clang-format"))
    args = parser.parse_args()

    root = os.path.abspath(args.source_dir)
    program = shutil.which(args.clang_format)
    if program is None:
        print(f"check-format: {args.clang_format} is not installed "
              "(scripts/install-deps.sh installs it)", file=sys.stderr)
        return 2
    if not os.path.isfile(os.path.join(root, ".clang-format")):
        print(f"check-format: {root} has no .clang-format", file=sys.stderr)
        return 2

    names = [name for name in tracked_files(root) if os.path.isfile(os.path.join(root, name))]
    workers = os.cpu_count() or 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        findings = [finding for batch in pool.map(lambda b: check(root, program, b),
                                                  batches(names, workers * 4))
                    for finding in batch]

    for name, line, error in sorted(findings):
        if error:
            print(f"{name}: clang-format failed: {error}")
        else:
            print(f"{name}:{line}: differs from .clang-format (clang-format -i {name})")
    if findings:
        print(f"{len(findings)} of {len(names)} files are not formatted", file=sys.stderr)
        return 1
    print(f"{len(names)} files formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
