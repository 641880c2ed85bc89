#!/usr/bin/python3
"""Writes the mlx-audio source archive as the code host serves it, for the real pip line.

    make_mlx_audio_archive.py TREE COMMIT [--corrupt]

TREE/code/mlx-audio/archive/COMMIT.zip is a zip sdist whose members sit under
"mlx-audio-COMMIT/" (as a code host names them): a pyproject.toml naming an in-tree PEP 517
backend (no build requirements, so pip's isolated build needs no index), that backend, and the
stub packages `mlx` and `mlx_audio` of stubs/. The backend's wheel is "mlx_audio-0.2.6" with the
extra "tts". Prints the archive's sha256 on the first line. With --corrupt the file served is
other bytes than the digest printed (a tampered download).
"""

import argparse
import hashlib
import io
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
STUBS = HERE / "stubs"

PYPROJECT = """\
[build-system]
requires = []
build-backend = "quenla_sdist_backend"
backend-path = ["."]

[project]
name = "mlx-audio"
version = "0.2.6"
"""

BACKEND = '''\
"""In-tree build backend: packs mlx and mlx_audio into one pure-Python wheel."""

import base64
import hashlib
import os
import zipfile

NAME = "mlx_audio"
VERSION = "0.2.6"
PACKAGES = ("mlx", "mlx_audio")
HERE = os.path.dirname(os.path.abspath(__file__))


def _metadata():
    return ("Metadata-Version: 2.1\\nName: mlx-audio\\nVersion: %s\\nProvides-Extra: tts\\n" % VERSION).encode()


def _record(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = "%s-%s.dist-info" % (NAME, VERSION)
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    with open(os.path.join(metadata_directory, info, "METADATA"), "wb") as handle:
        handle.write(_metadata())
    return info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    info = "%s-%s.dist-info" % (NAME, VERSION)
    entries = {}
    for package in PACKAGES:
        for folder, _, files in os.walk(os.path.join(HERE, package)):
            for name in sorted(files):
                if name.endswith(".py"):
                    path = os.path.join(folder, name)
                    with open(path, "rb") as handle:
                        entries[os.path.relpath(path, HERE).replace(os.sep, "/")] = handle.read()
    entries[info + "/METADATA"] = _metadata()
    entries[info + "/WHEEL"] = b"Wheel-Version: 1.0\\nGenerator: quenla-sdist\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n"
    lines = [_record(path, data) for path, data in entries.items()] + [info + "/RECORD,,"]
    entries[info + "/RECORD"] = ("\\n".join(lines) + "\\n").encode()
    wheel = "%s-%s-py3-none-any.whl" % (NAME, VERSION)
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in entries.items():
            archive.writestr(path, data)
    return wheel
'''


def archive_bytes(commit):
    top = f"mlx-audio-{commit}/"
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(top + "pyproject.toml", PYPROJECT)
        archive.writestr(top + "quenla_sdist_backend.py", BACKEND)
        for package in ("mlx", "mlx_audio"):
            for path in sorted((STUBS / package).rglob("*.py")):
                archive.writestr(top + str(path.relative_to(STUBS)), path.read_bytes())
    return buffer.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree")
    parser.add_argument("commit")
    parser.add_argument("--corrupt", action="store_true")
    args = parser.parse_args()
    data = archive_bytes(args.commit)
    digest = hashlib.sha256(data).hexdigest()
    if args.corrupt:
        data += b"\0"
    target = Path(args.tree) / "code" / "mlx-audio" / "archive" / f"{args.commit}.zip"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(data)
    print(digest, flush=True)


if __name__ == "__main__":
    sys.exit(main())
