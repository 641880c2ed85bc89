"""Shared fixture for the OmniVoice server tests: the real program text with a test
namespace spliced in the way the application does it, the stub speech packages, and
a running server on a free loopback port."""

import http.client
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
SCRIPT = REPO / "src" / "bridges" / "scripts" / "quenla_omnivoice_bridge.py"
STANDINS = REPO / "tests" / "standins"
PYTHON = "/usr/bin/python3"
SCRIPT_VERSION = "2026-10-31-omnivoice-v2-browser-check"

sys.path.insert(0, str(STANDINS))
import build_package_index  # noqa: E402
import server_program  # noqa: E402


def script_text(namespace, version=SCRIPT_VERSION):
    """Splits the program at the health reply's two values, as the application does."""
    text = server_program.with_shared_part(SCRIPT.read_text(encoding="utf-8"))
    opening = '"instanceID": "'
    piece = '",\n        "bridgeScriptVersion": "'
    head, found, rest = text.partition(opening)
    assert found and text.count(opening) == 1, "the instanceID value must occur once"
    old_namespace, found, rest = rest.partition(piece)
    assert found and len(piece) == 35
    _, closing, tail = rest.partition('"')
    escaped = json.dumps(namespace)[1:-1]
    return head + opening + escaped + piece + version + closing + tail


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Workspace:
    """A temporary folder with the program, the stubs and a model-hub home."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="omnivoice-bridge-test-"))
        self.namespace = "test.%08x" % random.getrandbits(32)
        self.stubs = self.root / "stubs"
        build_package_index.write_unpacked(self.stubs)
        self.script = self.root / "quenla_omnivoice_bridge.py"
        self.script.write_text(script_text(self.namespace), encoding="utf-8")
        self.hf_home = self.root / "huggingface"
        self.hf_home.mkdir()
        self.stub_log = self.root / "omnivoice-calls.jsonl"

    def environment(self, **extra):
        env = {
            key: value
            for key, value in os.environ.items()
            if not key.startswith(("QUENLA_STUB_", "QUENLA_TORCH_", "QUENLA_BRIDGE_")) and key != "PYTHONHOME"
        }
        env.update(
            PYTHONPATH=str(self.stubs),
            HF_HOME=str(self.hf_home),
            PYTHONUNBUFFERED="1",
            QUENLA_STUB_OMNIVOICE_LOG=str(self.stub_log),
        )
        env.update(extra)
        return env

    def add_snapshot(self, repo_id, files=None):
        """Lays out a finished download in the hub cache, as the hub client leaves it."""
        repo = self.hf_home / "hub" / ("models--" + repo_id.replace("/", "--"))
        revision = "0123456789abcdef0123456789abcdef01234567"
        (repo / "blobs").mkdir(parents=True, exist_ok=True)
        (repo / "refs").mkdir(parents=True, exist_ok=True)
        (repo / "refs" / "main").write_text(revision)
        snapshot = repo / "snapshots" / revision
        snapshot.mkdir(parents=True, exist_ok=True)
        for name, data in (files or {"config.json": b"{}"}).items():
            blob = repo / "blobs" / ("blob-" + name)
            blob.write_bytes(data)
            (snapshot / name).symlink_to(os.path.relpath(blob, snapshot))
        return repo

    def calls(self):
        if not self.stub_log.exists():
            return []
        return [json.loads(line) for line in self.stub_log.read_text().splitlines() if line.strip()]

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Server:
    """The real program, launched like the application does: `python script --port P`."""

    def __init__(self, workspace, python=PYTHON, environment=None, **extra):
        self.port = free_port()
        self.log_path = workspace.root / ("server-%d.log" % self.port)
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [python, str(workspace.script), "--port", str(self.port)],
            env=environment if environment is not None else workspace.environment(**extra),
            stdout=self.log,
            stderr=subprocess.STDOUT,
        )
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("server exited early:\n" + self.log_path.read_text())
            try:
                status, _, _ = self.request("GET", "/health")
                if status == 200:
                    return
            except OSError:
                pass
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("server did not answer /health:\n" + self.log_path.read_text())

    def request(self, method, path, body=None, headers=None, timeout=30):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            data = None if body is None else json.dumps(body).encode("utf-8")
            sent = {"Content-Type": "application/json"} if data is not None else {}
            sent.update(headers or {})
            connection.request(method, path, body=data, headers=sent)
            reply = connection.getresponse()
            return reply.status, reply.getheader("Content-Type"), reply.read()
        finally:
            connection.close()

    def output(self):
        self.log.flush()
        return self.log_path.read_text(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class StandIn:
    """A stand-in program that prints its port on its first line."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [PYTHON, *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
        )
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise RuntimeError("stand-in printed no port: %r" % line)
        self.port = int(line)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)
        self.process.stdout.close()
