#!/usr/bin/python3
"""Stand-in for the native Fish Audio S2 Pro server `s2`.

    s2.py --server --host 127.0.0.1 --port P -m GGUF -t TOKENIZER --threads N --codec-cpu --log-level warn

Refuses (exit 2) any other command line, and (exit 1) a port it cannot bind. Answers every GET with
200, and POST /generate with a 44100 Hz WAV after parsing the multipart body. See README.md.
"""

import json
import os
import re
import struct
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def fail(status, text):
    sys.stderr.write("s2: " + text + "\n")
    sys.stderr.flush()
    sys.exit(status)


def parse_arguments(argv):
    shape = ["--server", "--host", "127.0.0.1", "--port", None, "-m", None, "-t", None,
             "--threads", None, "--codec-cpu", "--log-level", "warn"]
    if len(argv) != len(shape):
        fail(2, "unexpected command line: " + " ".join(argv))
    for expected, actual in zip(shape, argv):
        if expected is not None and expected != actual:
            fail(2, "unexpected command line: " + " ".join(argv))
    port, weights, tokenizer, threads = argv[4], argv[6], argv[8], argv[10]
    if not port.isdigit() or not threads.isdigit() or int(threads) < 1:
        fail(2, "unexpected command line: " + " ".join(argv))
    for path in (weights, tokenizer):
        if not os.path.isabs(path):
            fail(2, "model paths must be absolute: " + path)
    return int(port), weights, tokenizer, int(threads)


def parse_multipart(body, boundary):
    """The parts in order: (name, filename or None, headers text, bytes)."""
    delimiter = b"--" + boundary
    if not body.startswith(delimiter + b"\r\n"):
        raise ValueError("body does not open with the boundary")
    if not body.endswith(delimiter + b"--\r\n"):
        raise ValueError("body does not close with the boundary")
    parts = []
    for chunk in body[: -len(delimiter + b"--\r\n")].split(delimiter + b"\r\n")[1:]:
        if not chunk.endswith(b"\r\n"):
            raise ValueError("part without its closing line break")
        chunk = chunk[:-2]
        head, separator, content = chunk.partition(b"\r\n\r\n")
        if not separator:
            raise ValueError("part without headers")
        headers = head.decode("latin-1")
        lines = headers.split("\r\n")
        match = re.fullmatch(r'Content-Disposition: form-data; name="([^"\r\n]*)"(?:; filename="([^"\r\n]*)")?',
                             lines[0])
        if not match:
            raise ValueError("bad part header: " + lines[0])
        parts.append((match.group(1), match.group(2), headers, content))
    return parts


def wav_bytes(mode, frames):
    rate = 44100
    left = [int(8192 * ((i % 100) / 50.0 - 1.0)) for i in range(frames)]
    if mode == "stereo16":
        right = [-value // 2 for value in left]
        data = b"".join(struct.pack("<hh", l, r) for l, r in zip(left, right))
        fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    elif mode == "float32":
        data = b"".join(struct.pack("<f", value / 32768.0) for value in left)
        fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    elif mode == "pcm24":
        data = b"".join(struct.pack("<i", value << 8)[:3] for value in left)
        fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 3, 3, 24)
    else:
        data = b"".join(struct.pack("<h", value) for value in left)
        fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    chunks = b""
    if mode == "list":
        info = b"INFOISFT" + struct.pack("<I", 3) + b"s2\x00" + b"\x00"
        chunks += b"LIST" + struct.pack("<I", len(info)) + info
    chunks += b"fmt " + struct.pack("<I", len(fmt)) + fmt
    data_size = len(data) + 1000000 if mode == "long-data" else len(data)
    chunks += b"data" + struct.pack("<I", data_size) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        sys.stderr.write("s2: " + (format % args) + "\n")

    def _reply(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self._reply(200, b"s2 ready\n", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if self.path != "/generate":
            return self._reply(404, b"not found\n", "text/plain")
        match = re.fullmatch(r"multipart/form-data; boundary=(quenla-[0-9A-F-]{36})",
                             self.headers.get("Content-Type") or "")
        if not match:
            return self._reply(400, b"bad content type\n", "text/plain")
        try:
            parts = parse_multipart(body, match.group(1).encode("ascii"))
        except ValueError as error:
            return self._reply(400, (str(error) + "\n").encode("utf-8"), "text/plain")
        record = {
            "boundary": match.group(1),
            "parts": [name for name, _, _, _ in parts],
            "fields": {name: content.decode("utf-8") for name, filename, _, content in parts if filename is None},
            "files": [{"name": name, "filename": filename, "bytes": len(content),
                       "sha256": __import__("hashlib").sha256(content).hexdigest()}
                      for name, filename, _, content in parts if filename is not None],
        }
        path = os.environ.get("QUENLA_STUB_S2_RECORD")
        if path:
            with open(path, "a", encoding="utf-8") as handle:
                handle.write(json.dumps(record, sort_keys=True) + "\n")
        failure = os.environ.get("QUENLA_STUB_S2_STATUS")
        if failure:
            return self._reply(int(failure), b"bad request\n", "text/plain")
        frames = int(os.environ.get("QUENLA_STUB_S2_FRAMES", "4410"))
        self._reply(200, wav_bytes(os.environ.get("QUENLA_STUB_S2_WAV", "mono16"), frames), "audio/wav")


def main():
    port, _weights, _tokenizer, _threads = parse_arguments(sys.argv[1:])
    try:
        server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    except OSError as error:
        # A server that talked at length before it failed: QUENLA_STUB_S2_LOG_NOISE_MIB of lines.
        noise = int(os.environ.get("QUENLA_STUB_S2_LOG_NOISE_MIB", "0"))
        line = "s2: warming up the codec " + "." * 998 + "\n"
        for _ in range(noise * 1024):
            sys.stderr.write(line)
        fail(1, f"could not listen on 127.0.0.1:{port}: {error}")
    server.daemon_threads = True
    print(f"s2 listening on 127.0.0.1:{port}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
