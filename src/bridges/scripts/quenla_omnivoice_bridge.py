#!/usr/bin/env python3
# Local OmniVoice speech server. Quenla writes this program into the OmniVoice
# bridge folder and starts it with that folder's virtual environment. It listens on
# 127.0.0.1 only, refuses anything a web browser could send, and answers only the
# Quenla process that started it (a per-launch token in its environment).

import argparse
import base64
import gc
import io
import json
import logging
import os
import shutil
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from importlib import metadata as importlib_metadata
from pathlib import Path
from typing import Optional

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
    format="%(asctime)s [omni-bridge] %(levelname)s %(message)s",
    force=True,
)
logger = logging.getLogger("quenla.omnivoice")

# The application always sets the model-hub home; without it the cache would land
# in whatever folder the server was started from.
HF_HOME = os.environ["HF_HOME"]

# Keywords that an older omnivoice build may not know; dropped in this order when
# the model refuses one.
_OPTIONAL_KWARGS = ("language", "speed")

MODELS = {}
_download_progress = {}
_download_lock = threading.Lock()
_generate_pool = ThreadPoolExecutor(max_workers=1)


def _select_device():
    forced = os.environ.get("QUENLA_TORCH_DEVICE", "")
    if forced:
        return forced
    try:
        if torch.backends.mps.is_available():
            return "mps"
    except Exception:
        pass
    if torch.cuda.is_available():
        return "cuda"
    return "cpu"


DEVICE = _select_device()
logger.info("OmniVoice device selected: %s", DEVICE)


def _error_text(error):
    # An exception without a message would reach the user as an empty error.
    return str(error) or error.__class__.__name__


# The request guards, the app and the download monitor every server shares
# (bridge_server_common.py) are put in here when the program is written out.
# __BRIDGE_SERVER_COMMON__


class InstallPayload(BaseModel):
    modelID: str
    repoID: str


class GeneratePayload(BaseModel):
    modelID: str
    repoID: str
    text: str
    language: Optional[str] = None
    speed: Optional[float] = None
    refAudioPath: Optional[str] = None
    refText: Optional[str] = None


def _repository_total_bytes(repo_id):
    try:
        # Without files_metadata the hub leaves every sibling's size out.
        info = HfApi().repo_info(repo_id, files_metadata=True)
    except Exception as error:
        logger.warning("Could not fetch repo info for %s: %s", repo_id, error)
        return 0
    sizes = {}
    for sibling in getattr(info, "siblings", None) or []:
        size = getattr(sibling, "size", None)
        if size:
            sizes[getattr(sibling, "rfilename", "")] = int(size)
    return sum(sizes.values())


def _download_model_with_progress(repo_id):
    logger.info("Install started repo=%s cache_path=%s", repo_id, _repo_cache_path(repo_id))
    _set_progress(repo_id, {"status": "starting", "percent": 0, "message": "Fetching model info..."})
    try:
        total = _repository_total_bytes(repo_id)
        if total > 0:
            first = {
                "status": "downloading",
                "percent": 0,
                "message": f"Downloading {_gb(total):.2f} GB...",
                "speedMBps": None,
                "downloadedBytes": 0,
                "totalBytes": total,
            }
        else:
            first = {
                "status": "downloading",
                "percent": 0,
                "message": "Downloading...",
                "speedMBps": None,
                "downloadedBytes": 0,
                "totalBytes": None,
            }
        _set_progress(repo_id, first)
        monitor = _DownloadMonitor(repo_id, total)
        monitor.start()
        try:
            snapshot_download(repo_id, max_workers=4)
        finally:
            monitor.stop()
        _set_progress(repo_id, {"status": "complete", "percent": 100, "message": "Download complete"})
    except Exception as error:
        logger.exception("Model download failed repo=%s", repo_id)
        _set_progress(repo_id, {"status": "error", "percent": 0, "message": _error_text(error)})
        raise


def _clear_device_caches():
    gc.collect()
    try:
        if DEVICE == "mps":
            torch.mps.empty_cache()
        elif DEVICE == "cuda":
            torch.cuda.empty_cache()
    except Exception:
        pass


def _ensure_model(repo_id, model_id):
    model = MODELS.get(repo_id)
    if model is not None:
        return model
    MODELS.clear()
    _clear_device_caches()
    if not _is_downloaded(repo_id):
        _download_model_with_progress(repo_id)
    # Imported here so that /health and /install keep working when the package is
    # broken; only generations fail then, with the import error's text.
    from omnivoice import OmniVoice

    dtype = torch.float32 if DEVICE == "cpu" else torch.float16
    logger.info("Loading OmniVoice repo=%s device=%s dtype=%s", repo_id, DEVICE, dtype)
    model = OmniVoice.from_pretrained(repo_id, device_map=DEVICE, dtype=dtype)
    MODELS[repo_id] = model
    return model


def _model_sample_rate(model):
    for name in ("sample_rate", "sampling_rate"):
        value = getattr(model, name, None)
        if value:
            return int(value)
    return 24000


def _build_generate_kwargs(payload):
    kwargs = {"text": payload.text}
    if payload.refAudioPath:
        kwargs["ref_audio"] = payload.refAudioPath
    if payload.refText:
        kwargs["ref_text"] = payload.refText
    if payload.speed is not None and abs(float(payload.speed) - 1.0) > 0.01:
        kwargs["speed"] = float(payload.speed)
    if payload.language:
        kwargs["language"] = payload.language
    return kwargs


def _generate_with_retries(model, kwargs):
    kwargs = dict(kwargs)
    while True:
        try:
            return model.generate(**kwargs)
        except TypeError as error:
            message = str(error)
            if "unexpected keyword argument" not in message:
                raise
            rejected = next(
                (name for name in _OPTIONAL_KWARGS if name in kwargs and f"'{name}'" in message),
                None,
            )
            if rejected is None:
                raise
            logger.warning("OmniVoice rejected kwarg %s; retrying without it", rejected)
            del kwargs[rejected]


def _audio_to_numpy(output):
    if isinstance(output, list):
        output = output[0] if output else None
    if output is None:
        return None
    if hasattr(output, "detach"):
        output = output.detach().cpu().numpy()
    audio = np.asarray(output, dtype=np.float32)
    if audio.ndim > 1:
        audio = np.squeeze(audio)
    return audio


def _run_generate_sync(payload):
    try:
        model = _ensure_model(payload.repoID, payload.modelID)
        output = _generate_with_retries(model, _build_generate_kwargs(payload))
        audio = _audio_to_numpy(output)
        if audio is None or audio.size == 0:
            raise HTTPException(status_code=400, detail="OmniVoice returned no audio.")
        peak = float(np.max(np.abs(audio)))
        if peak > 1.0:
            # Scaled down as a whole rather than clipped, so loud output keeps its shape.
            audio = audio / peak
        rate = _model_sample_rate(model)
        return {
            "audioBase64": _wav_base64(audio, rate),
            "sampleRate": rate,
            "voiceLabel": "Voice Sample" if payload.refAudioPath else "Default",
            "modelName": payload.repoID,
        }
    finally:
        _clear_device_caches()


@app.get("/health")
def health():
    return {
        "ok": True,
        "loadedModels": list(MODELS.keys()),
        "runtimeVersion": _package_version("omnivoice"),
        "instanceID": "com.quenla.app",
        "bridgeScriptVersion": "2026-10-31-omnivoice-v2-browser-check",
    }


@app.post("/install")
def install(payload: InstallPayload):
    repo_id = payload.repoID
    logger.info("/install requested model_id=%s repo_id=%s", payload.modelID, repo_id)

    lines = _install_stream(repo_id, lambda: _download_model_with_progress(repo_id))
    return StreamingResponse(lines, media_type="application/x-ndjson")


@app.post("/remove")
def remove(payload: InstallPayload):
    _forget_model(payload.repoID)
    _clear_device_caches()
    return {"ok": True, "loadedModels": list(MODELS.keys())}


@app.post("/generate")
async def generate(payload: GeneratePayload):
    return await _generate_off_the_loop(
        payload, lambda text: logger.exception("OmniVoice generation failed"))


def main():
    parser = argparse.ArgumentParser(description="Quenla OmniVoice bridge")
    parser.add_argument("--port", type=int, default=8789)
    args = parser.parse_args()
    logger.info("Starting OmniVoice bridge port=%s hf_home=%s device=%s", args.port, HF_HOME, DEVICE)
    # The process-wide logging set up above also carries the server's own lines.
    uvicorn.run(app, host="127.0.0.1", port=args.port, log_level="info", log_config=None)


if __name__ == "__main__":
    main()
