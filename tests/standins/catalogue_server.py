#!/usr/bin/env python3
"""A loopback community voice catalogue for the tests.

    /usr/bin/python3 tests/standins/catalogue_server.py [--log FILE] [--control FILE] [--voices N] [--fault K=V]...

Binds 127.0.0.1 port 0 and prints the port alone on its first line. Serves:

  GET /voices?page=&limit=&sort=[&q=][&tags=a,b][&language=]   a page of the catalogue
  GET /voices/tags                                           every tag with its count
  GET /voices/<id>/audio                                     a short mono WAV (any id)
  GET /voices/<id>/avatar                                    a small PNG (any id)
  GET /_control?K=V&...                                      set faults while running ("" clears)
  GET /_control?reset=1                                      clear every fault

With --control FILE, the faults are also read from FILE (a JSON object of K: V texts) whenever
it changed; what it holds replaces the faults set before.

Every request line (method and raw target, as received) is appended to the log file and flushed
before the answer is sent; a body that could not be sent whole adds the line
"INCOMPLETE <target> sent=<bytes>". Requests to /_control are not logged.

Faults (from --fault or /_control):
  fail_page=N          status 500 for page N of /voices
  wrong_echo_page=N    page N answers with "page": N + 1
  numeric_usage_page=N one voice of page N has a JSON number under "usage"
  broken_json_page=N   page N is cut off in the middle
  repeat_page=N        page N (> 1) starts with the first voice of page 1, with other likes
  liked_page=N         the last voice of page N has other likes
  huge_list=1          /voices and /voices/tags answer a 9 MiB body
  audio_404=ID|*       status 404 for the audio of ID (or of every voice)
  audio_500=ID|*       status 500 for the audio of ID (or of every voice)
  big_audio=length     a 40 MiB audio body announced by Content-Length
  big_audio=chunked    a 40 MiB audio body without Content-Length (read until close)
  audio_bytes=N        the audio is a valid WAV of about N bytes (for benchmarks)
  audio_file=PATH      the audio is the bytes of the file PATH, sent as audio/mpeg whatever they
                       hold (an MP3 made by the test, or a text file that only claims to be one)
  huge_avatar=1        a 3 MiB avatar body
  stall=PREFIX         requests whose path starts with PREFIX wait 20 s before answering
  stall_seconds=S      the length of that wait; a client that goes away meanwhile is logged as
                       "ABORTED <target>" and gets no answer

The catalogue: N voices (default 120), ids "voice_<i>-a"; q matches name, author and description
(case-insensitive); tags must all be present; language matches case-insensitively; sort "popular"
orders by usage, "likes" by likes, "name" by name, anything else keeps the catalogue's order.
"""

import argparse
import io
import json
import math
import os
import select
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TAG_POOL = ["narration", "calm", "deep", "bright", "character", "news", "warm", "young",
            "old", "energetic", "soft", "story", "game", "podcast", "whisper", "radio"]
LANGUAGES = ["en", "ja", "es", "fr", "de", "zh", "PT", "pt-BR", "it", "ko"]
USAGE_FORMS = ["950", "1.2K", "12.5K", "3.4M", "999999", "2.5B", "7", "48.1K"]
LIKE_FORMS = ["12", "1.1K", "530", "2.2K", "88", "10.4K", "1.5K+", "0"]


def parse_count(text):
    text = text.strip().upper()
    factor = 1
    if text and text[-1] in "KMB":
        factor = {"K": 1e3, "M": 1e6, "B": 1e9}[text[-1]]
        text = text[:-1].strip()
    try:
        return int(float(text) * factor)
    except ValueError:
        digits = "".join(ch for ch in text if ch.isdigit())
        return int(digits) if digits else 0


def make_voices(count):
    voices = []
    for i in range(1, count + 1):
        voice = {
            "id": f"voice_{i}-a",
            "name": f"Voice {i:03d}",
            "author": f"Author {i % 7}",
            "description": f"Community voice number {i}",
            "tags": [TAG_POOL[i % len(TAG_POOL)], TAG_POOL[(i * 3 + 1) % len(TAG_POOL)]],
            "language": LANGUAGES[i % len(LANGUAGES)],
            "usage": USAGE_FORMS[i % len(USAGE_FORMS)],
            "likes": LIKE_FORMS[i % len(LIKE_FORMS)],
            "fishUrl": f"https://example.invalid/voices/{i}",
        }
        if i % 17 != 0:
            voice["audioFile"] = f"voice_{i}.mp3"
        if i % 5 != 0:
            voice["avatarFile"] = f"voice_{i}.png"
        if i % 3 == 0:
            voice["transcript"] = f"Hello, this is voice {i}."
        voices.append(voice)
    return voices


def make_wav(target_bytes=None, seconds=1.0, rate=24000):
    frames = int(rate * seconds) if target_bytes is None else max(1, (target_bytes - 44) // 2)
    out = io.BytesIO()
    data_size = frames * 2
    out.write(b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVEfmt ")
    out.write(struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
    out.write(b"data" + struct.pack("<I", data_size))
    period = [int(8000 * math.sin(2 * math.pi * 220 * n / rate)) for n in range(rate // 220 * 4)]
    chunk = struct.pack(f"<{len(period)}h", *period)
    written = 0
    while written < frames:
        take = min(len(period), frames - written)
        out.write(chunk[: take * 2])
        written += take
    return out.getvalue()


def make_png(size=8):
    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes([139, 92, 246]) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Catalogue:
    def __init__(self, count, log_path, control_path=None):
        self.control_path = control_path
        self.control_stamp = None
        self.voices = make_voices(count)
        self.wav = make_wav()
        self.png = make_png()
        self.faults = {}
        self.lock = threading.Lock()
        self.log_path = log_path
        self.audio_cache = {}

    def log(self, line):
        with self.lock:
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as log:
                    log.write(line + "\n")
        print(line, file=sys.stderr, flush=True)

    def reload_control(self):
        if not self.control_path:
            return
        try:
            stat = os.stat(self.control_path)
        except FileNotFoundError:
            return
        stamp = (stat.st_mtime_ns, stat.st_size)
        with self.lock:
            if stamp == self.control_stamp:
                return
            try:
                with open(self.control_path, encoding="utf-8") as control:
                    faults = json.load(control)
            except (OSError, ValueError):
                return
            self.control_stamp = stamp
            self.faults = {str(k): str(v) for k, v in faults.items()}

    def fault(self, key):
        with self.lock:
            return self.faults.get(key)

    def int_fault(self, key):
        value = self.fault(key)
        try:
            return int(value) if value not in (None, "") else None
        except ValueError:
            return None


def filtered(voices, params):
    query = params.get("q", "").strip().lower()
    tags = [t for t in params.get("tags", "").split(",") if t]
    language = params.get("language", "").lower()
    result = []
    for voice in voices:
        if query and not any(query in voice[k].lower() for k in ("name", "author", "description")):
            continue
        if any(tag not in voice["tags"] for tag in tags):
            continue
        if language and voice["language"].lower() != language:
            continue
        result.append(voice)
    sort = params.get("sort", "")
    if sort == "popular":
        result.sort(key=lambda v: -parse_count(v["usage"]))
    elif sort == "likes":
        result.sort(key=lambda v: -parse_count(v["likes"]))
    elif sort == "name":
        result.sort(key=lambda v: v["name"])
    return result


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CatalogueStandIn/1"

    def log_message(self, *args):
        pass

    @property
    def catalogue(self):
        return self.server.catalogue

    def do_GET(self):
        target = self.path
        parsed = urllib.parse.urlsplit(target)
        # parse_qs reads "+" as a space, as web servers do: the client must send "%2B".
        params = {k: v[-1] for k, v in urllib.parse.parse_qs(parsed.query, keep_blank_values=True).items()}
        if parsed.path == "/_control":
            self.control(params)
            return
        self.catalogue.reload_control()
        self.catalogue.log(f"GET {target}")
        stall = self.catalogue.fault("stall")
        if stall and parsed.path.startswith(stall):
            if self.stall(float(self.catalogue.fault("stall_seconds") or 20), target):
                return
        segments = parsed.path.split("/")
        if parsed.path == "/voices":
            self.voice_page(params)
        elif parsed.path == "/voices/tags":
            self.tags()
        elif len(segments) == 4 and segments[1] == "voices" and segments[3] in ("audio", "avatar"):
            voice_id = urllib.parse.unquote(segments[2])
            if segments[3] == "audio":
                self.audio(voice_id, target)
            else:
                self.avatar(target)
        else:
            self.send_body(404, b'{"error":"not found"}', target)

    def control(self, params):
        with self.catalogue.lock:
            if "reset" in params:
                self.catalogue.faults.clear()
            for key, value in params.items():
                if key == "reset":
                    continue
                if value == "":
                    self.catalogue.faults.pop(key, None)
                else:
                    self.catalogue.faults[key] = value
        self.send_body(200, b"{}", None)

    def send_body(self, status, body, target, content_type="application/json", length=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        self.stream([body], target)

    def stream(self, chunks, target):
        sent = 0
        complete = True
        try:
            for chunk in chunks:
                self.wfile.write(chunk)
                sent += len(chunk)
            self.wfile.flush()
            # A client that gives up with data still unread resets the connection; one that read
            # everything closes it plainly.
            self.connection.shutdown(socket.SHUT_WR)
            self.connection.settimeout(5)
            while self.connection.recv(65536):
                pass
        except socket.timeout:
            pass
        except (BrokenPipeError, ConnectionResetError, OSError):
            complete = False
        if not complete and target is not None:
            self.catalogue.log(f"INCOMPLETE {target} sent={sent}")

    def voice_page(self, params):
        catalogue = self.catalogue
        target = self.path
        if catalogue.fault("huge_list"):
            self.send_body(200, b" " * (9 * 1024 * 1024) + b"{}", target)
            return
        try:
            page = int(params.get("page", "1"))
            limit = int(params.get("limit", "50"))
        except ValueError:
            self.send_body(400, b'{"error":"bad page"}', target)
            return
        if catalogue.int_fault("fail_page") == page:
            self.send_body(500, b'{"error":"boom"}', target)
            return
        matches = filtered(catalogue.voices, params)
        start = (page - 1) * limit
        voices = [dict(v) for v in matches[start:start + limit]]
        if catalogue.int_fault("repeat_page") == page and page > 1 and matches:
            repeated = dict(matches[0])
            repeated["likes"] = "99.9K"
            voices.insert(0, repeated)
        if catalogue.int_fault("liked_page") == page and voices:
            voices[-1]["likes"] = "99.9K"
        if catalogue.int_fault("numeric_usage_page") == page and voices:
            voices[-1]["usage"] = 1200
        echo = page + 1 if catalogue.int_fault("wrong_echo_page") == page else page
        body = json.dumps({
            "voices": voices,
            "total": len(matches),
            "page": echo,
            "pageSize": limit,
            "totalPages": math.ceil(len(matches) / limit) if limit > 0 else 0,
        }).encode()
        if catalogue.int_fault("broken_json_page") == page:
            body = body[: len(body) // 2]
        self.send_body(200, body, target)

    def tags(self):
        if self.catalogue.fault("huge_list"):
            self.send_body(200, b" " * (9 * 1024 * 1024) + b"{}", self.path)
            return
        counts = {}
        for voice in self.catalogue.voices:
            for tag in voice["tags"]:
                counts[tag] = counts.get(tag, 0) + 1
        tags = sorted(counts.items(), key=lambda item: (-item[1], item[0]))
        body = json.dumps({"tags": [{"name": n, "count": c} for n, c in tags]}).encode()
        self.send_body(200, body, self.path)

    def stall(self, seconds, target):
        """Waits, watching the client: True (logged "ABORTED <target>") when it went away."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.05)
            if readable:
                try:
                    gone = self.connection.recv(1, socket.MSG_PEEK) == b""
                except OSError:
                    gone = True
                if gone:
                    self.catalogue.log(f"ABORTED {target}")
                    self.close_connection = True
                    return True
                time.sleep(0.05)
        return False

    def audio(self, voice_id, target):
        catalogue = self.catalogue
        missing = catalogue.fault("audio_404")
        if missing and (missing == "*" or missing == voice_id):
            self.send_body(404, b'{"error":"no audio"}', target)
            return
        broken = catalogue.fault("audio_500")
        if broken and (broken == "*" or broken == voice_id):
            self.send_body(500, b'{"error":"server error"}', target)
            return
        big = catalogue.fault("big_audio")
        if big in ("length", "chunked"):
            size = 40 * 1024 * 1024
            self.send_response(200)
            self.send_header("Content-Type", "audio/wav")
            if big == "length":
                self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            block = b"\0" * (1024 * 1024)
            self.stream((block for _ in range(40)), target)
            return
        served = catalogue.fault("audio_file")
        wanted = catalogue.int_fault("audio_bytes")
        content_type = "audio/wav"
        if served:
            try:
                with open(served, "rb") as source:
                    body = source.read()
            except OSError:
                self.send_body(404, b'{"error":"no audio"}', target)
                return
            content_type = "audio/mpeg"
        elif wanted:
            with catalogue.lock:
                body = catalogue.audio_cache.get(wanted)
                if body is None:
                    body = make_wav(target_bytes=wanted)
                    catalogue.audio_cache[wanted] = body
        else:
            body = catalogue.wav
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        view = memoryview(body)
        self.stream((view[i:i + 1024 * 1024] for i in range(0, len(body), 1024 * 1024)), target)

    def avatar(self, target):
        if self.catalogue.fault("huge_avatar"):
            self.send_body(200, b"\0" * (3 * 1024 * 1024), target, "image/png")
            return
        self.send_body(200, self.catalogue.png, target, "image/png")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    parser.add_argument("--voices", type=int, default=120)
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--control")
    args = parser.parse_args()
    catalogue = Catalogue(args.voices, args.log, args.control)
    for item in args.fault:
        key, _, value = item.partition("=")
        catalogue.faults[key] = value
    server = Server(("127.0.0.1", 0), Handler)
    server.catalogue = catalogue
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
