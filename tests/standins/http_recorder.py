#!/usr/bin/env python3
"""A loopback HTTP service that records what it is sent and answers as it is told.

    /usr/bin/python3 tests/standins/http_recorder.py --log FILE [--port-file FILE] [--control FILE]
        [--script PATH=ANSWER[,ANSWER]...]... [--serve PATH=FILE]... [--hang-seconds S]

Binds 127.0.0.1 port 0, prints the port alone on its first line and, with --port-file, writes it
to that file too (written whole, then renamed into place).

Every request is appended to the log as one JSON line, flushed before the answer is sent:
    {"method": "POST", "path": "/events", "query": "", "headers": {"Content-Type": ...},
     "body": "<the body as UTF-8, undecodable bytes replaced>", "body_base64": "...",
     "answer": "200"}

What a path answers, in order: the answers scripted for it (--script, or the "scripts" object of the
control file), one per request; once they are used up, a file served at that path (--serve) with
status 200 (404 while the file does not exist), else 200 with the body "{}". An answer is
    200, 404, 503, ... any status, with the body "{}";
    hang       waits --hang-seconds (default 30) before it answers 200: longer than a client's
               time-out, so the client gives up first;
    late:S     waits --hang-seconds before it answers the status S (an answer that arrives after
               the answers to later requests);
    garbage    writes a line that is not HTTP and closes the connection;
    close      closes the connection without a word.
GET and HEAD of a served file send it with Content-Length (HEAD without the body), in large pieces.

The control file, a JSON object {"scripts": {PATH: [ANSWER, ...]}}, is read again whenever it
changed; its scripts then replace the ones not yet used.
"""

import argparse
import base64
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Recorder:
    def __init__(self, log_path, control_path, scripts, served, hang_seconds):
        self.log_path = log_path
        self.control_path = control_path
        self.control_stamp = None
        self.scripts = scripts
        self.served = served
        self.hang_seconds = hang_seconds
        self.lock = threading.Lock()

    def reload_control(self):
        if not self.control_path:
            return
        try:
            stat = os.stat(self.control_path)
        except FileNotFoundError:
            return
        stamp = (stat.st_ino, stat.st_size, stat.st_mtime_ns)
        if stamp == self.control_stamp:
            return
        self.control_stamp = stamp
        try:
            with open(self.control_path, encoding="utf-8") as control:
                data = json.load(control)
        except (OSError, ValueError):
            return
        self.scripts = {path: list(answers) for path, answers in data.get("scripts", {}).items()}

    def next_answer(self, path):
        with self.lock:
            self.reload_control()
            answers = self.scripts.get(path)
            if answers:
                return answers.pop(0)
        return None

    def log(self, entry):
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
                log.flush()


def make_handler(recorder):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle_any(self):
            path, _, query = self.path.partition("?")
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            answer = recorder.next_answer(path)
            served = recorder.served.get(path) if answer is None else None
            if served and not os.path.isfile(served):
                served, answer = None, "404"
            recorder.log({
                "method": self.command,
                "path": path,
                "query": query,
                "headers": {key: value for key, value in self.headers.items()},
                "body": body.decode("utf-8", errors="replace"),
                "body_base64": base64.b64encode(body).decode("ascii"),
                "answer": answer if answer is not None else ("file" if served else "200"),
            })
            if answer == "garbage":
                self.wfile.write(b"THIS IS NOT HTTP\r\n\r\n")
                self.wfile.flush()
                self.close_connection = True
                return
            if answer == "close":
                self.close_connection = True
                return
            if answer == "hang":
                time.sleep(recorder.hang_seconds)
                answer = "200"
            if answer is not None and answer.startswith("late:"):
                time.sleep(recorder.hang_seconds)
                answer = answer[len("late:"):]
            if served:
                self.send_file(served)
                return
            status = int(answer) if answer is not None else 200
            payload = b"{}"
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(payload)

        def send_file(self, file_path):
            size = os.path.getsize(file_path)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if self.command == "HEAD":
                return
            try:
                with open(file_path, "rb") as source:
                    while True:
                        chunk = source.read(1 << 20)
                        if not chunk:
                            break
                        self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

        do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = handle_any

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file")
    parser.add_argument("--control")
    parser.add_argument("--script", action="append", default=[])
    parser.add_argument("--serve", action="append", default=[])
    parser.add_argument("--hang-seconds", type=float, default=30.0)
    args = parser.parse_args()

    scripts = {}
    for item in args.script:
        path, _, answers = item.partition("=")
        scripts.setdefault(path, []).extend(a for a in answers.split(",") if a)
    served = {}
    for item in args.serve:
        path, _, file_path = item.partition("=")
        served[path] = file_path
    open(args.log, "a").close()

    recorder = Recorder(args.log, args.control, scripts, served, args.hang_seconds)
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(recorder))
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        staging = args.port_file + ".new"
        with open(staging, "w", encoding="ascii") as out:
            out.write(str(port))
        os.replace(staging, args.port_file)
    print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
