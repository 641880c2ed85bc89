#!/usr/bin/python3
"""Listener fixtures for the stale-listener, restart and quit tests.

Without --http it binds, listens and never answers (a port held by some program).
With --http it speaks the bridge protocol just far enough: /health with a chosen
version and instance, a scripted /install stream, a sine from /generate. Words on the
command line that are not options only mark it (e.g. the server program's name).
Prints the bound port on its first line.
"""

import argparse
import io
import json
import math
import os
import signal
import socket
import struct
import sys
import threading
import time
import wave
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_VERSION = "2026-10-31-omnivoice-v2-browser-check"


def parse_arguments():
    parser = argparse.ArgumentParser(description="Loopback listener fixture")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ignore-term", action="store_true")
    parser.add_argument("--term-delay", type=float, default=None)
    parser.add_argument("--http", action="store_true")
    parser.add_argument("--health-version", default=DEFAULT_VERSION)
    parser.add_argument("--instance-id", default="com.quenla.app")
    parser.add_argument("--token", default=None)
    parser.add_argument("--install-lines")
    parser.add_argument("--line-interval", type=float, default=0.2)
    parser.add_argument("--install-exit", action="store_true")
    parser.add_argument("--install-status", type=int, default=200)
    parser.add_argument("--generate-delay", type=float, default=0.0)
    parser.add_argument("--generate-exit", action="store_true")
    parser.add_argument("--bind-delay", type=float, default=0.0)
    parser.add_argument("--stall-health-once", type=float, default=0.0,
                        help="the first /health asked while a generation runs answers this many seconds late")
    parser.add_argument("--request-log", help="append each request's method and path to this file")
    parser.add_argument("--bind-log", help="append the time of the bind (seconds since the epoch) to this file")
    parser.add_argument("mark", nargs="*")
    return parser.parse_intermixed_args()


def install_signals(args):
    if args.ignore_term:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    elif args.term_delay is not None:

        def slow_exit(*_):
            time.sleep(args.term_delay)
            os._exit(0)

        signal.signal(signal.SIGTERM, slow_exit)


def sine_wav(rate=24000, seconds=0.1):
    count = int(rate * seconds)
    frames = b"".join(
        struct.pack("<h", int(16000 * math.sin(2 * math.pi * 440 * n / rate))) for n in range(count)
    )
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as writer:
        writer.setnchannels(1)
        writer.setsampwidth(2)
        writer.setframerate(rate)
        writer.writeframes(frames)
    return buffer.getvalue()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # As the real server's (asyncio) sockets are: a reply's headers and body are written apart,
    # and with Nagle's algorithm the body would wait on the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, format, *arguments):
        sys.stderr.write("listener: " + (format % arguments) + "\n")

    def _reply(self, status, body, content_type="application/json"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _authorised(self):
        token = self.server.token
        return not token or self.headers.get("X-Quenla-Bridge-Token") == token

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            return json.loads(raw or b"{}")
        except ValueError:
            return {}

    def _note(self, text):
        if self.server.args.request_log:
            with open(self.server.args.request_log, "a", encoding="utf-8") as handle:
                handle.write(text + "\n")

    def _stall_health_once(self):
        args = self.server.args
        with self.server.lock:
            stall = args.stall_health_once > 0 and self.server.generating > 0 and not self.server.stalled
            if stall:
                self.server.stalled = True
        if stall:
            self._note("stalled /health")
            time.sleep(args.stall_health_once)

    def do_GET(self):
        self._note("GET " + self.path)
        if self.path == "/health":
            args = self.server.args
            self._stall_health_once()
            return self._reply(
                200,
                {
                    "ok": True,
                    "loadedModels": [],
                    "runtimeVersion": None,
                    "instanceID": args.instance_id,
                    "bridgeScriptVersion": args.health_version,
                },
            )
        if not self._authorised():
            return self._reply(401, b"Unauthorized", "text/plain")
        self._reply(404, {"detail": "Not Found"})

    def do_POST(self):
        self._note("POST " + self.path)
        if not self._authorised():
            return self._reply(401, b"Unauthorized", "text/plain")
        payload = self._body()
        if self.path == "/install":
            return self._install()
        if self.path == "/generate":
            with self.server.lock:
                self.server.generating += 1
            try:
                return self._generate(payload)
            finally:
                with self.server.lock:
                    self.server.generating -= 1
        self._reply(404, {"detail": "Not Found"})

    def _install(self):
        args = self.server.args
        if args.install_status != 200:
            return self._reply(args.install_status, {"detail": "Refused"})
        lines = []
        if args.install_lines:
            with open(args.install_lines, encoding="utf-8") as handle:
                lines = [line.rstrip("\n") for line in handle if line.strip()]
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ndjson")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for line in lines:
            data = (line + "\n").encode("utf-8")
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()
            time.sleep(args.line_interval)
        if args.install_exit:
            # The server dies mid-stream: no closing chunk ever arrives.
            os._exit(1)
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def _generate(self, payload):
        args = self.server.args
        if args.generate_exit:
            time.sleep(args.generate_delay)
            os._exit(1)
        time.sleep(args.generate_delay)
        import base64

        self._reply(
            200,
            {
                "audioBase64": base64.b64encode(sine_wav()).decode("ascii"),
                "sampleRate": 24000,
                "voiceLabel": "Voice Sample" if payload.get("refAudioPath") else "Default",
                "modelName": payload.get("repoID", ""),
            },
        )


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    args = parse_arguments()
    install_signals(args)
    # A server that takes a while to come up (imports, model checks) before it binds.
    time.sleep(args.bind_delay)
    if args.http:
        server = Server(("127.0.0.1", args.port), Handler)
        server.args = args
        server.lock = threading.Lock()
        server.generating = 0
        server.stalled = False
        server.token = args.token or os.environ.get("QUENLA_BRIDGE_TOKEN") or None
        note_bind(args)
        print(server.server_address[1], flush=True)
        server.serve_forever()
        return
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    note_bind(args)
    print(listener.getsockname()[1], flush=True)
    stop = threading.Event()
    while not stop.wait(3600):
        pass


def note_bind(args):
    if args.bind_log:
        with open(args.bind_log, "a", encoding="utf-8") as handle:
            handle.write(f"{time.time():.6f}\n")


if __name__ == "__main__":
    main()
