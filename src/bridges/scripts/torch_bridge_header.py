#!/usr/bin/env python3
# Local __BRIDGE_NAME__ speech server. Quenla writes this program into the bridge
# folder and starts it with the folder's private PyTorch environment. It listens on
# 127.0.0.1 only, refuses anything a web browser could send, and serves installs and
# generations only to the Quenla process that started it (a per-launch token in its
# environment).

import argparse
import base64
import fnmatch
import gc
import importlib.metadata
import inspect
import io
import json
import logging
import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Dict, List, Optional

import numpy as np
import soundfile as sf
import torch
import uvicorn
from fastapi import FastAPI, HTTPException
from fastapi.responses import StreamingResponse
from huggingface_hub import HfApi, snapshot_download
from pydantic import BaseModel

logging.basicConfig(
    level=logging.INFO,
    format="%(asctime)s [torch-bridge] %(levelname)s %(message)s",
    force=True,
)
logger = logging.getLogger("quenla.torchbridge")

RUNTIME_PACKAGE = "__RUNTIME_PACKAGE__"
DEVICE = os.environ.get("QUENLA_TORCH_DEVICE") or "cpu"
torch.set_num_threads(os.cpu_count() or 4)

MODELS = {}
_download_progress = {}
_download_lock = threading.Lock()
_generate_pool = ThreadPoolExecutor(max_workers=1)


def _error_text(error):
    # An exception without a message would reach the user as an empty error.
    return str(error) or error.__class__.__name__


# The request guards, the app and the download monitor every server shares
# (bridge_server_common.py) are put in here when the program is written out.
# __BRIDGE_SERVER_COMMON__


class InstallPayload(BaseModel):
    modelID: str
    repoID: str
    revision: str
    allowPatterns: List[str]


class GeneratePayload(BaseModel):
    modelID: str
    repoID: str
    revision: str
    allowPatterns: List[str]
    text: str
    language: Optional[str] = None
    refAudioPath: Optional[str] = None
    refText: Optional[str] = None
    voiceDesignPrompt: Optional[str] = None
    styleInstruction: Optional[str] = None
    options: Dict[str, float] = {}


def _matches_any(name, patterns):
    return any(fnmatch.fnmatch(name, pattern) for pattern in patterns)


def _local_snapshot(payload):
    try:
        folder = snapshot_download(
            payload.repoID,
            revision=payload.revision,
            allow_patterns=payload.allowPatterns,
            local_files_only=True,
        )
    except Exception:
        return None
    root = Path(folder)
    listed = [path.relative_to(root).as_posix() for path in root.rglob("*") if path.is_file()]
    for pattern in payload.allowPatterns:
        if not any(fnmatch.fnmatch(name, pattern) for name in listed):
            return None
    return str(folder)


class _PublishingDownloadMonitor(_DownloadMonitor):
    """Publishes every look, also those before the first bytes arrive."""

    publishes_nothing_downloaded = True


def _total_bytes(payload):
    try:
        info = HfApi().model_info(payload.repoID, revision=payload.revision, files_metadata=True)
    except Exception as error:
        logger.warning("Could not fetch repo info for %s: %s", payload.repoID, error)
        return 0
    total = 0
    for sibling in getattr(info, "siblings", None) or []:
        if _matches_any(getattr(sibling, "rfilename", ""), payload.allowPatterns):
            total += int(getattr(sibling, "size", None) or 0)
    return total


def _download(payload):
    repo_id = payload.repoID
    _set_progress(repo_id, {"status": "starting", "percent": 0, "message": "Fetching model info..."})
    monitor = _PublishingDownloadMonitor(repo_id, _total_bytes(payload))
    monitor.start()
    try:
        folder = snapshot_download(
            repo_id,
            revision=payload.revision,
            allow_patterns=payload.allowPatterns,
            max_workers=4,
        )
    finally:
        monitor.stop()
    _set_progress(repo_id, {"status": "complete", "percent": 100, "message": "Download complete"})
    return folder


def _ensure_model(payload):
    model = MODELS.get(payload.modelID)
    if model is not None:
        return model
    # The previous model goes before the next one loads: one model in memory at a time.
    MODELS.clear()
    gc.collect()
    folder = _local_snapshot(payload) or _download(payload)
    logger.info("Loading %s from %s on %s", payload.modelID, folder, DEVICE)
    started = time.monotonic()
    model = load_model(payload.modelID, folder)
    MODELS[payload.modelID] = model
    logger.info("Loaded %s in %.1fs", payload.modelID, time.monotonic() - started)
    return model


def _option(payload, key, default):
    """A numeric option of the request, or the model's default when it is absent."""
    value = (payload.options or {}).get(key)
    return default if value is None else value


def _as_samples(audio):
    if hasattr(audio, "detach"):
        audio = audio.detach().cpu().numpy()
    return np.squeeze(np.asarray(audio, dtype=np.float32))


def _peak_normalised(audio):
    if audio.size == 0:
        return audio
    peak = float(np.max(np.abs(audio)))
    # Scaled down as a whole rather than clipped, so loud output keeps its shape.
    return audio / peak if peak > 1.0 else audio


def _wav_bytes(audio, rate):
    buffer = io.BytesIO()
    # Mono PCM_16 gives the plain 44-byte header the application skips.
    sf.write(buffer, audio, rate, format="WAV", subtype="PCM_16")
    return buffer.getvalue()


def _voice_label(payload):
    if payload.refAudioPath:
        return "Voice Sample"
    if payload.voiceDesignPrompt:
        return "Voice Design"
    return "Default"


def _run_generate_sync(payload):
    started = time.monotonic()
    model = _ensure_model(payload)
    audio, sample_rate = synthesize(model, payload)
    audio = _as_samples(audio)
    if audio.size == 0:
        raise HTTPException(status_code=400, detail="__BRIDGE_NAME__ returned no audio.")
    audio = _peak_normalised(audio)
    rate = int(sample_rate)
    logger.info("Generated %.2fs of audio in %.1fs", audio.size / rate, time.monotonic() - started)
    wav = _wav_bytes(audio, rate)
    gc.collect()
    return {
        "audioBase64": base64.b64encode(wav).decode("ascii"),
        "sampleRate": rate,
        "voiceLabel": _voice_label(payload),
    }


@app.get("/health")
def health():
    return {
        "ok": True,
        "loadedModels": list(MODELS.keys()),
        "runtimeVersion": _package_version(RUNTIME_PACKAGE),
        "instanceID": "__INSTANCE_ID__",
        "bridgeScriptVersion": "__SCRIPT_VERSION__",
    }


@app.post("/install")
def install(payload: InstallPayload):
    repo_id = payload.repoID
    logger.info("/install model_id=%s repo_id=%s@%s", payload.modelID, repo_id, payload.revision)

    def download():
        try:
            _download(payload)
        except Exception:
            logger.exception("Model download failed repo=%s", repo_id)
            raise

    return StreamingResponse(_install_stream(repo_id, download), media_type="application/x-ndjson")


@app.post("/generate")
async def generate(payload: GeneratePayload):
    return await _generate_off_the_loop(
        payload, lambda text: logger.exception("__BRIDGE_NAME__ generation failed"))