#!/usr/bin/python3
"""Builds a PEP 503 package index on disk for the runtime tests.

pip and setuptools come from Debian's wheels; every requirement becomes a real wheel
made here. Packages that Debian already provides become a wheel holding only a .pth
file that points at /usr/lib/python3/dist-packages; the heavy speech packages become
wheels of the small stub packages in stubs/.
"""

import argparse
import base64
import hashlib
import html
import io
import re
import shutil
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
STUBS = HERE / "stubs"
DEBIAN_WHEELS = Path("/usr/share/python-wheels")
DEBIAN_SITE = "/usr/lib/python3/dist-packages"

DEFAULT_REQUIREMENTS = [
    "torch==2.8.0",
    "torchaudio==2.8.0",
    "omnivoice==0.1.4",
    "soundfile==0.13.1",
    "librosa==0.11.0",
    "fastapi==0.116.1",
    "uvicorn==0.35.0",
    "pydantic==2.11.7",
    "huggingface_hub==0.34.4",
]
# Always served: what pip needs besides the requirements.
EXTRA_REQUIREMENTS = ["wheel==0.38.4", "huggingface_hub==0.34.4"]
STUB_PACKAGES = {"torch", "torchaudio", "omnivoice", "librosa", "huggingface-hub", "scipy",
                 "chatterbox-tts", "qwen-tts", "transformers"}
# Distributions whose module is named otherwise.
STUB_MODULES = {"chatterbox-tts": "chatterbox", "qwen-tts": "qwen_tts"}
DEPENDENCIES = {"omnivoice": ["huggingface_hub"]}


def normalise(name):
    return re.sub(r"[-_.]+", "-", name).lower()


def wheel_name(name):
    return re.sub(r"[-_.]+", "_", name)


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{path},sha256={digest},{len(data)}"


def build_wheel(folder, name, version, files):
    """Writes NAME-VERSION-py3-none-any.whl with the given {path: bytes} and its
    dist-info, and returns the wheel's path."""
    distribution = wheel_name(name)
    info = f"{distribution}-{version}.dist-info"
    metadata = [f"Metadata-Version: 2.1", f"Name: {name}", f"Version: {version}"]
    metadata += [f"Requires-Dist: {dependency}" for dependency in DEPENDENCIES.get(normalise(name), [])]
    entries = dict(files)
    entries[f"{info}/METADATA"] = ("\n".join(metadata) + "\n").encode("utf-8")
    entries[f"{info}/WHEEL"] = (
        "Wheel-Version: 1.0\nGenerator: quenla-test-index\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    ).encode("utf-8")
    entries[f"{info}/top_level.txt"] = "".join(
        sorted({path.split("/")[0] + "\n" for path in files if "/" in path})
    ).encode("utf-8")
    lines = [record_line(path, data) for path, data in entries.items()]
    lines.append(f"{info}/RECORD,,")
    entries[f"{info}/RECORD"] = ("\n".join(lines) + "\n").encode("utf-8")
    target = folder / f"{distribution}-{version}-py3-none-any.whl"
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in entries.items():
            archive.writestr(path, data)
    return target


def stub_files(name):
    package = STUBS / STUB_MODULES.get(normalise(name), wheel_name(name))
    files = {}
    for path in sorted(package.rglob("*.py")):
        files[str(path.relative_to(STUBS))] = path.read_bytes()
    return files


def debian_files(name):
    return {f"quenla_debian_{wheel_name(name).lower()}.pth": (DEBIAN_SITE + "\n").encode("utf-8")}


def parse_requirement(text):
    match = re.fullmatch(r"\s*([A-Za-z0-9][A-Za-z0-9._-]*)\s*==\s*([A-Za-z0-9.+!_-]+)\s*", text)
    if not match:
        raise SystemExit(f"not a pinned requirement (NAME==VERSION): {text!r}")
    return match.group(1), match.group(2)


def write_index(tree, wheels_by_project):
    simple = tree / "simple"
    simple.mkdir(parents=True, exist_ok=True)
    root_links = []
    for project in sorted(wheels_by_project):
        folder = simple / project
        folder.mkdir(exist_ok=True)
        links = []
        for wheel in wheels_by_project[project]:
            digest = hashlib.sha256(wheel.read_bytes()).hexdigest()
            href = f"../../packages/{wheel.name}#sha256={digest}"
            links.append(f'<a href="{html.escape(href)}">{html.escape(wheel.name)}</a><br/>')
        (folder / "index.html").write_text(
            "<!DOCTYPE html>\n<html><body>\n" + "\n".join(links) + "\n</body></html>\n", encoding="utf-8"
        )
        root_links.append(f'<a href="{project}/">{project}</a><br/>')
    (simple / "index.html").write_text(
        "<!DOCTYPE html>\n<html><body>\n" + "\n".join(root_links) + "\n</body></html>\n", encoding="utf-8"
    )


def write_unpacked(target):
    target.mkdir(parents=True, exist_ok=True)
    for package in STUBS.iterdir():
        if package.is_dir() and not package.name.startswith("__"):
            destination = target / package.name
            if destination.exists():
                shutil.rmtree(destination)
            shutil.copytree(package, destination, ignore=shutil.ignore_patterns("__pycache__"))


def build(tree, requirements, unpacked=None):
    tree = Path(tree)
    packages = tree / "packages"
    packages.mkdir(parents=True, exist_ok=True)
    wheels = {}
    for wheel in sorted(DEBIAN_WHEELS.glob("*.whl")):
        project = normalise(wheel.name.split("-")[0])
        if project in ("pip", "setuptools"):
            copy = packages / wheel.name
            shutil.copyfile(wheel, copy)
            wheels.setdefault(project, []).append(copy)
    pinned = [parse_requirement(text) for text in requirements]
    names = {normalise(name) for name, _ in pinned}
    pinned += [parse_requirement(text) for text in EXTRA_REQUIREMENTS if normalise(text.split("==")[0]) not in names]
    for name, version in pinned:
        project = normalise(name)
        files = stub_files(name) if project in STUB_PACKAGES else debian_files(name)
        wheels.setdefault(project, []).append(build_wheel(packages, name, version, files))
    write_index(tree, wheels)
    if unpacked:
        write_unpacked(Path(unpacked))
    return tree / "simple"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree")
    parser.add_argument("--requirement", action="append", default=[])
    parser.add_argument("--unpacked")
    args = parser.parse_args()
    simple = build(args.tree, args.requirement or DEFAULT_REQUIREMENTS, args.unpacked)
    print(simple, flush=True)


if __name__ == "__main__":
    sys.exit(main())
