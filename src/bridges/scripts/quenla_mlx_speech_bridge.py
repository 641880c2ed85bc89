#!/usr/bin/env python3
# Local MLX-speech server for Fish Audio S2 Pro in its 8-bit MLX conversion.
# Quenla writes this program into the MLX-speech bridge folder and starts it with
# that folder's virtual environment. It runs below the application's priority,
# keeps one model loaded, listens on 127.0.0.1 only, refuses anything a web browser
# could send, and answers only the Quenla process that started it (a per-launch
# token in its environment).

import argparse
import base64
import gc
import inspect
import io
import json
import logging
import os
import resource
import shutil
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from importlib import metadata as importlib_metadata
from pathlib import Path
from types import SimpleNamespace
from typing import Optional

import mlx.core as mx
import numpy as np
import soundfile as sf
import uvicorn
from fastapi import FastAPI, HTTPException
from fastapi.responses import StreamingResponse
from huggingface_hub import HfApi, snapshot_download
from mlx_speech.generation.fish_s2_pro import generate_fish_s2_pro
try:
    from mlx_speech.audio import load_audio
except ImportError:
    from mlx_speech import load_audio
from pydantic import BaseModel

logging.basicConfig(
    level=logging.INFO,
    format="%(asctime)s [mlx-speech-bridge] %(levelname)s %(message)s",
    force=True,
)
logger = logging.getLogger("quenla.mlx_speech_bridge")


def _apply_process_niceness():
    raw = os.environ.get("QUENLA_MLX_SPEECH_NICE", "10").strip()
    try:
        increment = int(raw)
    except ValueError:
        increment = 0
    if increment <= 0:
        return
    try:
        current = os.nice(increment)
        logger.info("Applied mlx-speech process niceness increment=%s current=%s", increment, current)
    except Exception:
        logger.exception("Unable to adjust mlx-speech process niceness")


_apply_process_niceness()

# The application always sets the model-hub home; without it the cache would land
# in whatever folder the server was started from.
HF_HOME = os.environ["HF_HOME"]

MODELS = {}
REF_CODE_CACHE = {}
_download_progress = {}
_download_lock = threading.Lock()
_generate_pool = ThreadPoolExecutor(max_workers=1)

BUDGET_REFUSAL = (
    "Fish Audio S2 Pro reached its generation safety limit before emitting a stop token. "
    "Quenla did not save the potentially incomplete audio."
)


def _estimate_fish_max_new_tokens(text):
    return 1024


def _error_text(error):
    # An exception without a message would reach the user as an empty error.
    if isinstance(error, HTTPException):
        return str(error.detail)
    return str(error) or error.__class__.__name__


def _memory_snapshot():
    try:
        raw = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        mb = raw / (1024 * 1024) if raw > 10_000_000 else raw / 1024
        return f"maxrss={mb:.1f}MB"
    except Exception:
        return "maxrss=unknown"


def _request_id():
    return f"{int(time.perf_counter() * 1000):x}-{threading.get_ident():x}"


class PhaseWatchdog:
    """Logs a slow step's start, a line every few seconds while it runs, and its end."""

    def __init__(self, request_id, label, interval=5.0):
        self.request_id = request_id
        self.label = label
        self.interval = interval
        self.started = time.perf_counter()
        self.stop_event = threading.Event()
        self.thread = None

    def _watch(self):
        while not self.stop_event.wait(self.interval):
            logger.info("Fish request %s phase=%s still_running elapsed=%.2fs memory=%s",
                        self.request_id, self.label, time.perf_counter() - self.started,
                        _memory_snapshot())

    def __enter__(self):
        logger.info("Fish request %s phase=%s started memory=%s", self.request_id, self.label,
                    _memory_snapshot())
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, kind, value, trace):
        self.stop_event.set()
        self.thread.join(1.0)
        logger.info("Fish request %s phase=%s finished elapsed=%.2fs status=%s memory=%s",
                    self.request_id, self.label, time.perf_counter() - self.started,
                    "error" if kind is not None else "ok", _memory_snapshot())
        return False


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
    speed: Optional[float] = None
    refAudioPath: Optional[str] = None
    refText: Optional[str] = None
    fishTemperature: Optional[float] = None
    fishTopP: Optional[float] = None
    fishRepetitionPenalty: Optional[float] = None
    fishSeed: Optional[int] = None


def _download_model_with_progress(repo_id):
    logger.info("Install started repo=%s cache_path=%s hf_home=%s", repo_id,
                _repo_cache_path(repo_id), HF_HOME)
    _set_progress(repo_id, {"status": "starting", "percent": 0, "message": "Fetching model info..."})
    try:
        total = 0
        try:
            info = HfApi().repo_info(repo_id)
            total = sum(int(getattr(sibling, "size", None) or 0)
                        for sibling in getattr(info, "siblings", None) or [])
            logger.info("Repo info fetched repo=%s total_bytes=%s", repo_id, total)
        except Exception as error:
            logger.warning("Could not fetch repo info for %s: %s", repo_id, error)
            total = 0
        _set_progress(repo_id, {"status": "downloading", "percent": 0, "message": "Downloading...",
                                "speedMBps": None, "downloadedBytes": 0,
                                "totalBytes": total if total > 0 else None})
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
        mx.metal.clear_cache()
    except Exception:
        pass


def _model_snapshot_summary(model_dir):
    try:
        root = Path(model_dir)
        config = json.loads((root / "config.json").read_text(encoding="utf-8"))
        quantization = config.get("quantization") or {}
        text_config = config.get("text_config") or {}
        audio_config = config.get("audio_decoder_config") or {}

        def size_gb(relative):
            path = root / relative
            return round(path.stat().st_size / (1024 ** 3), 2) if path.exists() else 0

        summary = {
            "model_type": config.get("model_type"),
            "dtype": config.get("dtype"),
            "sample_rate": config.get("sample_rate"),
            "quant_bits": quantization.get("bits"),
            "text_layers": text_config.get("n_layer"),
            "text_dim": text_config.get("dim"),
            "text_heads": text_config.get("n_head"),
            "audio_layers": audio_config.get("n_layer"),
            "main_safetensors_gb": size_gb("model.safetensors"),
            "codec_safetensors_gb": size_gb("codec-mlx/model.safetensors"),
        }
    except Exception as error:
        summary = {"config_error": str(error)}
    return json.dumps(summary, sort_keys=True)


def _ensure_model(repo_id, request_id):
    entry = MODELS.get(repo_id)
    if entry is not None:
        return entry
    MODELS.clear()
    REF_CODE_CACHE.clear()
    _clear_device_caches()
    started = time.perf_counter()
    with PhaseWatchdog(request_id, "model_download_check"):
        if not _is_downloaded(repo_id):
            _download_model_with_progress(repo_id)
    with PhaseWatchdog(request_id, "snapshot_resolve"):
        model_dir = snapshot_download(repo_id, max_workers=4)
    logger.info("Preparing mlx-speech model repo=%s model_dir=%s summary=%s memory=%s", repo_id,
                model_dir, _model_snapshot_summary(model_dir), _memory_snapshot())
    try:
        with PhaseWatchdog(request_id, "model_load"):
            from mlx_speech import tts

            loaded = tts.load(model_dir)
        MODELS[repo_id] = ("loaded", loaded)
        logger.info("Loaded mlx-speech model via tts.load repo=%s model_dir=%s elapsed=%.2fs memory=%s",
                    repo_id, model_dir, time.perf_counter() - started, _memory_snapshot())
    except Exception:
        logger.exception("Falling back to generate_fish_s2_pro for repo=%s", repo_id)
        MODELS[repo_id] = ("function", model_dir)
        logger.info("Prepared fallback Fish generator repo=%s elapsed=%.2fs memory=%s", repo_id,
                    time.perf_counter() - started, _memory_snapshot())
    return MODELS[repo_id]


def _normalize_transcript(text):
    if not text:
        return None
    text = " ".join(text.split())
    return text or None


def _supported_kwargs(function, kwargs):
    present = {name: value for name, value in kwargs.items() if value is not None}
    try:
        parameters = inspect.signature(function).parameters
    except (TypeError, ValueError):
        return present
    if any(p.kind == inspect.Parameter.VAR_KEYWORD for p in parameters.values()):
        return present
    return {name: value for name, value in present.items() if name in parameters}


def _call_generator(function, text, kwargs):
    return function(text, **_supported_kwargs(function, kwargs))


def _reference_cache_key(path, sample_rate):
    try:
        info = os.stat(path)
    except OSError:
        return None
    return (str(path), info.st_size, info.st_mtime_ns, sample_rate)


def _generate_with_loaded_fish_runtime(loaded, text, kwargs, request_id):
    runtime = getattr(loaded, "_runtime", None)
    if runtime is None:
        result = _call_generator(loaded.generate, text, kwargs)
        return result, {"path": "adapter", "instrumented": False}
    metrics = {"path": "runtime", "instrumented": True}
    reference_path = kwargs.get("reference_audio")
    reference_codes = None
    codec_rate = runtime.codec.sample_rate
    started = time.perf_counter()
    reference_bytes = 0
    if reference_path:
        with PhaseWatchdog(request_id, "reference_encode"):
            try:
                reference_bytes = os.path.getsize(reference_path)
            except OSError:
                reference_bytes = 0
            key = _reference_cache_key(reference_path, codec_rate)
            if key is not None and key in REF_CODE_CACHE:
                reference_codes = REF_CODE_CACHE[key]
                logger.info("Fish request %s reused cached reference codes key=%s", request_id,
                            reference_path)
            else:
                waveform, _ = load_audio(reference_path, sample_rate=codec_rate, mono=True)
                reference_codes = runtime.codec.encode(waveform)
                if key is not None:
                    REF_CODE_CACHE[key] = reference_codes
                logger.info("Fish request %s cached reference codes key=%s", request_id, reference_path)
            mx.eval(reference_codes)
    metrics["reference_encode_elapsed"] = time.perf_counter() - started
    metrics["reference_audio_bytes"] = reference_bytes
    started = time.perf_counter()
    with PhaseWatchdog(request_id, "prompt_build"):
        prompt = runtime._build_generation_prompt(
            text, reference_text=kwargs.get("reference_text"), reference_codes=reference_codes)
        mx.eval(prompt)
    metrics["prompt_elapsed"] = time.perf_counter() - started
    metrics["prompt_tokens"] = int(prompt.shape[1])
    started = time.perf_counter()
    with PhaseWatchdog(request_id, "autoregressive_generate"):
        codes = runtime._generate_codes(prompt, max_new_tokens=int(kwargs["max_new_tokens"]))
        mx.eval(codes)
    metrics["ar_elapsed"] = time.perf_counter() - started
    generated = int(codes.shape[1])
    if generated == 0:
        raise RuntimeError("No Fish S2 audio tokens generated before stop token")
    started = time.perf_counter()
    with PhaseWatchdog(request_id, "codec_decode"):
        waveform = runtime.codec.decode(codes)
        mx.eval(waveform)
    metrics["decode_elapsed"] = time.perf_counter() - started
    metrics["generated_tokens"] = generated
    result = SimpleNamespace(waveform=mx.squeeze(waveform), sample_rate=codec_rate,
                             generated_tokens=generated)
    return result, metrics


def _result_audio_and_rate(result):
    audio = None
    rate = None
    if isinstance(result, dict):
        audio = result.get("waveform")
        if audio is None:
            audio = result.get("audio")
        rate = result.get("sample_rate")
    elif isinstance(result, tuple):
        if result:
            audio = result[0]
        if len(result) >= 2:
            rate = result[1]
    else:
        audio = getattr(result, "waveform", None)
        if audio is None:
            audio = getattr(result, "audio", None)
        rate = getattr(result, "sample_rate", None)
    if audio is None:
        raise RuntimeError("mlx-speech returned no audio waveform")
    if isinstance(audio, mx.array):
        mx.eval(audio)
    samples = np.array(audio)
    if samples.ndim > 1:
        samples = samples.mean(axis=1)
    return samples.astype(np.float32), int(rate) if rate else 44100


def _run_generate_sync(payload):
    started = time.perf_counter()
    request_id = _request_id()
    logger.info("Fish request %s accepted repo=%s model_id=%s memory=%s", request_id, payload.repoID,
                payload.modelID, _memory_snapshot())
    try:
        kind, model = _ensure_model(payload.repoID, request_id)
        transcript = _normalize_transcript(payload.refText)
        if payload.refAudioPath and not transcript:
            raise HTTPException(
                status_code=400,
                detail="Fish Audio S2 Pro 8-bit needs the spoken transcript when a reference audio clip is selected.",
            )
        max_new_tokens = _estimate_fish_max_new_tokens(payload.text)
        kwargs = {
            "reference_audio": payload.refAudioPath,
            "reference_text": transcript,
            "max_new_tokens": max_new_tokens,
            "temperature": payload.fishTemperature if payload.fishTemperature is not None else 0.8,
            "top_p": payload.fishTopP if payload.fishTopP is not None else 0.8,
            "repetition_penalty": payload.fishRepetitionPenalty,
            "seed": payload.fishSeed if payload.fishSeed else None,
            "speed": payload.speed,
        }
        words = len([piece for piece in payload.text.split() if piece.strip()])
        logger.info(
            "Fish S2 Pro request repo=%s model_kind=%s chars=%s words=%s max_new_tokens=%s has_reference=%s "
            "ref_text_chars=%s memory=%s",
            payload.repoID, kind, len(payload.text), words, max_new_tokens,
            payload.refAudioPath is not None, len(transcript) if transcript else 0, _memory_snapshot(),
        )
        if kind == "loaded":
            result, metrics = _generate_with_loaded_fish_runtime(model, payload.text, kwargs, request_id)
        else:
            kwargs["model_dir"] = model
            with PhaseWatchdog(request_id, "fallback_generate"):
                result = _call_generator(generate_fish_s2_pro, payload.text, kwargs)
            metrics = {"path": "function", "instrumented": False}
        with PhaseWatchdog(request_id, "audio_materialize"):
            audio, rate = _result_audio_and_rate(result)
        duration = audio.shape[0] / rate if rate else 0.0
        elapsed = time.perf_counter() - started
        generated = result.get("generated_tokens") if isinstance(result, dict) else getattr(
            result, "generated_tokens", None)
        if generated is not None and generated >= max_new_tokens:
            logger.error(
                "Fish S2 Pro request exhausted token budget repo=%s generated_tokens=%s max_new_tokens=%s",
                payload.repoID, generated, max_new_tokens,
            )
            raise RuntimeError(BUDGET_REFUSAL)
        logger.info(
            "Generated Fish S2 Pro repo=%s text_chars=%s words=%s max_new_tokens=%s generated_tokens=%s "
            "duration=%.2fs elapsed=%.2fs rtf=%.2f phases=%s memory=%s",
            payload.repoID, len(payload.text), words, max_new_tokens,
            generated if generated is not None else "unknown", duration, elapsed,
            elapsed / duration if duration else 0.0, json.dumps(metrics, sort_keys=True),
            _memory_snapshot(),
        )
        return {
            "audioBase64": _wav_base64(audio, rate),
            "sampleRate": int(rate),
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
        "runtimeVersion": _package_version("mlx-speech"),
        "instanceID": "com.quenla.app",
        "bridgeScriptVersion": "2026-10-31-fish-s2-pro-complete-text-v9-browser-check",
    }


@app.post("/install")
def install(payload: InstallPayload):
    repo_id = payload.repoID
    logger.info("/install requested model_id=%s repo_id=%s already_downloaded=%s",
                payload.modelID, repo_id, _is_downloaded(repo_id))

    lines = _install_stream(repo_id, lambda: _download_model_with_progress(repo_id),
                            log_changes=True)
    return StreamingResponse(lines, media_type="application/x-ndjson")


@app.post("/remove")
def remove(payload: InstallPayload):
    _forget_model(payload.repoID)
    return {"ok": True, "loadedModels": list(MODELS.keys())}


@app.post("/generate")
async def generate(payload: GeneratePayload):
    return await _generate_off_the_loop(payload, lambda text: logger.exception(
        "Generation failed model_id=%s repo_id=%s", payload.modelID, payload.repoID))


def main():
    parser = argparse.ArgumentParser(description="Quenla MLX-speech bridge")
    parser.add_argument("--port", type=int, default=8789)
    args = parser.parse_args()
    logger.info("Starting mlx-speech bridge server port=%s hf_home=%s", args.port, HF_HOME)
    uvicorn.run(app, host="127.0.0.1", port=args.port, log_level="info", log_config=None)


if __name__ == "__main__":
    main()
