#!/usr/bin/python3
"""Loopback model hub: the two endpoints a hub client uses to fetch a repository.

GET /api/models/OWNER/NAME[?blobs=true]   repository info with its file list
GET|HEAD /OWNER/NAME/resolve/REV/FILE     a file, with Range, ETag and X-Repo-Commit

Prints the bound port on its first line. See README.md for the switches.
"""

import argparse
import hashlib
import json
import re
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

PIECE = 64 * 1024


class Repository:
    def __init__(self, repo_id):
        self.repo_id = repo_id
        self.files = {}  # name -> bytes
        self.pinned_sha = None

    @property
    def sha(self):
        if self.pinned_sha:
            return self.pinned_sha
        digest = hashlib.sha1(self.repo_id.encode("utf-8"))
        for name in sorted(self.files):
            digest.update(name.encode("utf-8"))
            digest.update(hashlib.sha256(self.files[name]).digest())
        return digest.hexdigest()


def synthetic_bytes(name, size):
    seed = hashlib.sha256(name.encode("utf-8")).digest()
    block = (seed * (PIECE // len(seed) + 1))[:PIECE]
    return (block * (size // PIECE + 1))[:size]


def load_repositories(args):
    repositories = {}
    for spec in args.repo:
        repo_id, _, folder = spec.partition("=")
        repo = repositories.setdefault(repo_id, Repository(repo_id))
        root = Path(folder)
        for path in sorted(root.rglob("*")):
            if path.is_file():
                repo.files[str(path.relative_to(root))] = path.read_bytes()
    for spec in args.synthetic:
        repo_id, _, listing = spec.partition("=")
        repo = repositories.setdefault(repo_id, Repository(repo_id))
        for item in filter(None, listing.split(",")):
            name, _, size = item.rpartition(":")
            repo.files[name] = synthetic_bytes(name, int(size))
    for spec in args.commit:
        repo_id, _, sha = spec.partition("=")
        repositories.setdefault(repo_id, Repository(repo_id)).pinned_sha = sha
    return repositories


class Hub(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, args):
        super().__init__(address, Handler)
        self.args = args
        self.repositories = load_repositories(args)
        self.log_lock = threading.Lock()

    def record(self, line):
        if self.args.log:
            with self.log_lock, open(self.args.log, "a", encoding="utf-8") as handle:
                handle.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        sys.stderr.write("hub: " + (format % args) + "\n")

    def _json(self, status, value):
        body = json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        hub = self.server
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        query = urllib.parse.parse_qs(url.query)
        hub.record(
            f"{self.command} {self.path} range={self.headers.get('Range') or '-'} "
            f"auth={'yes' if self.headers.get('Authorization') else 'no'}"
        )
        if hub.args.status:
            return self._json(hub.args.status, {"error": f"Refused with status {hub.args.status}"})
        match = re.fullmatch(r"/api/models/([^/]+/[^/]+)(?:/revision/[^/]+)?", path)
        if match:
            return self._info(match.group(1), query.get("blobs", ["false"])[0] == "true")
        match = re.fullmatch(r"/([^/]+/[^/]+)/resolve/([^/]+)/(.+)", path)
        if match:
            return self._file(match.group(1), match.group(2), match.group(3))
        self._json(404, {"error": "Not found"})

    def _info(self, repo_id, with_sizes):
        repo = self.server.repositories.get(repo_id)
        if repo is None:
            return self._json(404, {"error": "Repository not found"})
        siblings = []
        for name in sorted(repo.files):
            sibling = {"rfilename": name}
            if with_sizes and not self.server.args.no_sizes:
                sibling["size"] = len(repo.files[name])
            siblings.append(sibling)
        self._json(200, {"id": repo_id, "modelId": repo_id, "sha": repo.sha, "siblings": siblings})

    def _file(self, repo_id, revision, name):
        repo = self.server.repositories.get(repo_id)
        if repo is None or revision not in (repo.sha, "main", *self.server.args.revision) or name not in repo.files:
            return self._json(404, {"error": "Entry not found"})
        data = repo.files[name]
        start, end = 0, len(data) - 1
        status = 200
        wanted = self.headers.get("Range")
        if wanted:
            match = re.fullmatch(r"bytes=(\d+)-(\d*)", wanted.strip())
            if not match or int(match.group(1)) >= len(data):
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{len(data)}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            start = int(match.group(1))
            if match.group(2):
                end = min(int(match.group(2)), len(data) - 1)
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(end - start + 1))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", '"' + hashlib.sha256(data).hexdigest() + '"')
        self.send_header("X-Repo-Commit", repo.sha)
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{end}/{len(data)}")
        self.end_headers()
        if self.command == "HEAD":
            return
        self._send_body(data, start, end + 1)

    def _send_body(self, data, start, stop):
        args = self.server.args
        limit = stop
        if args.cut_at is not None:
            limit = min(stop, max(start, args.cut_at))
        began = time.monotonic()
        sent = 0
        position = start
        while position < limit:
            piece = data[position : min(limit, position + PIECE)]
            try:
                self.wfile.write(piece)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                return
            position += len(piece)
            sent += len(piece)
            if args.rate:
                # Pace the body so that it takes sent/rate seconds in all.
                delay = sent / args.rate - (time.monotonic() - began)
                if delay > 0:
                    time.sleep(delay)
        if limit < stop:
            self.close_connection = True
            self.connection.shutdown(2)


def main():
    parser = argparse.ArgumentParser(description="Loopback model hub")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--repo", action="append", default=[], metavar="OWNER/NAME=DIR")
    parser.add_argument("--synthetic", action="append", default=[], metavar="OWNER/NAME=FILE:BYTES[,…]")
    parser.add_argument("--commit", action="append", default=[], metavar="OWNER/NAME=SHA",
                        help="the commit id the repository reports instead of one made from its files")
    parser.add_argument("--rate", type=float, default=0, help="bytes per second per body")
    parser.add_argument("--cut-at", type=int, default=None, help="close every body after this byte")
    parser.add_argument("--status", type=int, default=0, help="answer every request with this status")
    parser.add_argument("--no-sizes", action="store_true", help="never report file sizes")
    parser.add_argument("--log", help="append one line per request to this file")
    parser.add_argument("--revision", action="append", default=[], help="also serve files at this revision")
    args = parser.parse_args()
    hub = Hub(("127.0.0.1", args.port), args)
    print(hub.server_address[1], flush=True)
    try:
        hub.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
