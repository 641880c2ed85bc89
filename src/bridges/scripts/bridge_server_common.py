# Shared by every local speech server. Quenla puts this part into each server program
# where the program names it, so that the request guards, the download monitor and the
# install stream exist once. It relies on the program's own `logger`, `MODELS`,
# `_error_text`, `_download_lock`, `_download_progress`, `_generate_pool` and
# `_run_generate_sync`, and on HF_HOME in the environment.

import asyncio
import base64
import hmac
import io
import json
import os
import shutil
import threading
import time
from importlib import metadata as importlib_metadata
from pathlib import Path

import soundfile as sf
from fastapi import FastAPI, HTTPException
from starlette.middleware.trustedhost import TrustedHostMiddleware

TOKEN_HEADER = b"x-quenla-bridge-token"
TRUSTED_HOSTS = ["127.0.0.1", "localhost"]


async def _send_plain(send, status, body):
    await send(
        {
            "type": "http.response.start",
            "status": status,
            "headers": [
                (b"content-type", b"text/plain"),
                (b"content-length", str(len(body)).encode("ascii")),
            ],
        }
    )
    await send({"type": "http.response.body", "body": body})


class BrowserGuard:
    """Refuses every request that carries a header only browsers send."""

    def __init__(self, app):
        self.app = app

    async def __call__(self, scope, receive, send):
        if scope["type"] == "http":
            for name, _ in scope.get("headers", []):
                lowered = name.lower()
                if lowered == b"origin" or lowered.startswith(b"sec-fetch-"):
                    await _send_plain(send, 403, b"Forbidden")
                    return
        await self.app(scope, receive, send)


class TokenGuard:
    """Lets through only requests that carry the launch token; /health stays open
    so that the application can find out which server owns the port."""

    def __init__(self, app, token):
        self.app = app
        self.token = token.encode("utf-8") if token else b""

    def _authorised(self, scope):
        if not self.token:
            return False
        for name, value in scope.get("headers", []):
            if name.lower() == TOKEN_HEADER:
                return hmac.compare_digest(value, self.token)
        return False

    async def __call__(self, scope, receive, send):
        if scope["type"] == "http":
            open_request = scope.get("method") == "GET" and scope.get("path") == "/health"
            if not open_request and not self._authorised(scope):
                await _send_plain(send, 401, b"Unauthorized")
                return
        await self.app(scope, receive, send)


app = FastAPI()
# The last middleware added runs first: browser check, then host check, then token.
app.add_middleware(TokenGuard, token=os.environ.get("QUENLA_BRIDGE_TOKEN", ""))
app.add_middleware(TrustedHostMiddleware, allowed_hosts=TRUSTED_HOSTS)
app.add_middleware(BrowserGuard)


def _blob_bytes(blobs):
    total = 0
    try:
        with os.scandir(blobs) as entries:
            for entry in entries:
                try:
                    if entry.is_file(follow_symlinks=False):
                        total += entry.stat(follow_symlinks=False).st_size
                except FileNotFoundError:
                    # A partial file renamed between the listing and the stat.
                    continue
    except FileNotFoundError:
        return 0
    return total


def _gb(count):
    return count / (1024 ** 3)


class _DownloadMonitor(threading.Thread):
    """Measures the bytes in blobs/ every 0.5 s and publishes them as progress."""

    # Whether a look that finds no bytes yet publishes a record too.
    publishes_nothing_downloaded = False

    def __init__(self, repo_id, total):
        super().__init__(daemon=True)
        self.repo_id = repo_id
        self.total = total
        self.cache_path = _repo_cache_path(repo_id)
        self.blobs = self.cache_path / "blobs"
        self.stop_event = threading.Event()
        self.speed = None
        self.previous_bytes = 0
        self.previous_time = time.monotonic()

    def stop(self):
        self.stop_event.set()
        self.join(2.0)

    def _measure_speed(self, downloaded):
        now = time.monotonic()
        if downloaded > self.previous_bytes:
            elapsed = now - self.previous_time
            if elapsed > 0 and self.previous_bytes > 0:
                self.speed = round((downloaded - self.previous_bytes) / elapsed / 1048576, 1)
            self.previous_bytes = downloaded
            self.previous_time = now
        elif self.speed is not None and now - self.previous_time > 3.0:
            self.speed = None

    def record(self, downloaded):
        if self.total > 0:
            display = min(downloaded, self.total)
            pct = min(int(display / self.total * 100), 99)
            return {
                "status": "downloading",
                "percent": pct,
                "message": f"{_gb(display):.2f} / {_gb(self.total):.2f} GB ({pct}%)",
                "speedMBps": self.speed,
                "downloadedBytes": display,
                "totalBytes": self.total,
            }
        return {
            "status": "downloading",
            "percent": 0,
            "message": f"{_gb(downloaded):.2f} GB downloaded",
            "speedMBps": self.speed,
            "downloadedBytes": downloaded,
            "totalBytes": None,
        }

    # What a program may add to every look: one that found nothing, one that measured.
    def _noted_nothing(self):
        pass

    def _noted(self, downloaded):
        pass

    def tick(self):
        downloaded = _blob_bytes(self.blobs)
        if downloaded <= 0 and not self.publishes_nothing_downloaded:
            self._noted_nothing()
            return
        self._measure_speed(downloaded)
        self._noted(downloaded)
        record = self.record(downloaded)
        with _download_lock:
            # A tick that ends after the download finished must not overwrite the
            # final record.
            if not self.stop_event.is_set():
                _download_progress[self.repo_id] = record

    def run(self):
        while not self.stop_event.is_set():
            try:
                self.tick()
            except Exception:
                logger.exception("Download monitor failed for %s", self.repo_id)
            self.stop_event.wait(0.5)


def _repo_cache_path(repo_id):
    return Path(os.environ["HF_HOME"]) / "hub" / ("models--" + repo_id.replace("/", "--"))


def _is_downloaded(repo_id):
    """Whether the repository's snapshot is complete: every file there, none still downloading."""
    cache_path = _repo_cache_path(repo_id)
    snapshots = cache_path / "snapshots"
    if not snapshots.is_dir():
        return False
    for _, _, files in os.walk(cache_path):
        if any(name.endswith(".incomplete") for name in files):
            return False
    found = False
    for root, dirs, files in os.walk(snapshots):
        for name in list(files) + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            entry = os.path.join(root, name)
            found = True
            if not os.path.isfile(entry):
                return False
    return found


def _package_version(name):
    try:
        return importlib_metadata.version(name)
    except importlib_metadata.PackageNotFoundError:
        return None


def _set_progress(repo_id, record):
    with _download_lock:
        _download_progress[repo_id] = record


def _install_stream(repo_id, download, log_changes=False, finished=None):
    """The body of POST /install: `download` runs on a thread of its own while the stream
    sends the repository's progress record once a second; the last line says how it ended.
    `log_changes` logs each new record; `finished` is told the error, or None."""
    _set_progress(repo_id, {"status": "starting", "percent": 0, "message": "Starting download..."})
    outcome = {}

    def run():
        try:
            download()
        except Exception as error:
            outcome["error"] = error

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    last = None
    while worker.is_alive():
        with _download_lock:
            record = dict(
                _download_progress.get(repo_id)
                or {"status": "starting", "percent": 0, "message": "Starting..."}
            )
        if log_changes and record != last:
            logger.info("Emitting progress repo=%s payload=%s", repo_id, record)
            last = dict(record)
        yield json.dumps(record) + "\n"
        # One line a second, but the last line follows the download at once.
        worker.join(1.0)
    if finished is not None:
        finished(outcome.get("error"))
    if "error" in outcome:
        final = {"status": "error", "percent": 0, "message": _error_text(outcome["error"])}
    else:
        final = {"status": "complete", "percent": 100, "message": "Download complete"}
    yield json.dumps(final) + "\n"


def _forget_model(repo_id):
    """Drops a loaded model, its progress record and its files in the model-hub cache."""
    MODELS.pop(repo_id, None)
    with _download_lock:
        _download_progress.pop(repo_id, None)
    cache_path = _repo_cache_path(repo_id)
    if cache_path.exists():
        shutil.rmtree(cache_path, ignore_errors=True)


def _wav_base64(audio, rate):
    buffer = io.BytesIO()
    sf.write(buffer, audio, rate, format="WAV", subtype="PCM_16")
    return base64.b64encode(buffer.getvalue()).decode("ascii")


async def _generate_off_the_loop(payload, log_failure):
    """Speaks the payload in the program's one generation thread, so that /health answers
    meanwhile. A refusal reaches the client as it was raised; any other failure as a 500
    with its text, once `log_failure(text)` has logged it (or raised a refusal instead)."""
    loop = asyncio.get_running_loop()
    try:
        return await loop.run_in_executor(_generate_pool, _run_generate_sync, payload)
    except HTTPException:
        raise
    except Exception as error:
        text = _error_text(error)
        log_failure(text)
        raise HTTPException(status_code=500, detail=text)
