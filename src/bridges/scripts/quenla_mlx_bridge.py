#!/usr/bin/env python3
# Local MLX-audio speech server. Quenla writes this program into the MLX-audio
# bridge folder and starts it with that folder's virtual environment. It keeps one
# model on the GPU, listens on 127.0.0.1 only, refuses anything a web browser could
# send, and answers only the Quenla process that started it (a per-launch token in
# its environment).

import argparse
import base64
import gc
import io
import json
import logging
import os
import re
import shutil
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from importlib import metadata as importlib_metadata
from pathlib import Path
from typing import Optional

import mlx.core as mx
import numpy as np
import soundfile as sf
import uvicorn
from fastapi import FastAPI, HTTPException
from fastapi.responses import StreamingResponse
from huggingface_hub import HfApi, snapshot_download
from mlx_audio.utils import load_model
from pydantic import BaseModel

logging.basicConfig(
    level=logging.INFO,
    format="%(asctime)s [bridge] %(levelname)s %(message)s",
    force=True,
)
logger = logging.getLogger("quenla.bridge")

# The application always sets the model-hub home; without it the cache would land
# in whatever folder the server was started from.
HF_HOME = os.environ["HF_HOME"]

MODELS = {}
_download_progress = {}
_download_lock = threading.Lock()
_generate_pool = ThreadPoolExecutor(max_workers=1)

_LARGE_MODELS = {"fish-s2-pro", "spark", "qwen3-voice-design", "breeze-tts-2"}
_SPARK_RETRYABLE = ("[addmm] Last dimension of first input", "SparkTTS produced no audio chunks")
_SPARK_MESSAGE = (
    "SparkTTS failed to produce speech tokens for this cloned voice after several attempts. "
    "Try re-cloning the voice using a clean 5-15 second sample where speech starts immediately, "
    "or use a different voice sample."
)
_spark_max_retries = 3
_CSM_TOKEN_LIMIT = 900
_CSM_FALLBACK_LIMIT = 923

_LANGUAGE_NAMES = {
    "English (US)": "English",
    "English (UK)": "English",
}
for _name in (
    "Chinese", "Japanese", "Korean", "Spanish", "French", "Italian", "Portuguese", "German",
    "Polish", "Turkish", "Russian", "Dutch", "Czech", "Arabic", "Hungarian", "Hindi",
):
    _LANGUAGE_NAMES[_name] = _name


def _error_text(error):
    # An exception without a message would reach the user as an empty error.
    if isinstance(error, HTTPException):
        return str(error.detail)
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
    voice: Optional[str] = None
    language: Optional[str] = None
    speed: Optional[float] = None
    styleInstruction: Optional[str] = None
    voiceDesignPrompt: Optional[str] = None
    refAudioPath: Optional[str] = None
    refText: Optional[str] = None
    exaggeration: Optional[float] = None
    cfgWeight: Optional[float] = None
    temperature: Optional[float] = None
    seed: Optional[int] = None
    fishTemperature: Optional[float] = None
    fishTopP: Optional[float] = None
    fishRepetitionPenalty: Optional[float] = None
    fishSeed: Optional[int] = None
    qwen3Temperature: Optional[float] = None
    qwen3TopK: Optional[int] = None
    qwen3TopP: Optional[float] = None
    qwen3RepetitionPenalty: Optional[float] = None
    qwen3MaxNewTokens: Optional[int] = None
    breezeTemperature: Optional[float] = None
    breezeCFGScale: Optional[float] = None
    breezeSeed: Optional[int] = None


def _incomplete_count(cache_path):
    count = 0
    for _, _, files in os.walk(cache_path):
        count += sum(1 for name in files if name.endswith(".incomplete"))
    return count


class _LoggingDownloadMonitor(_DownloadMonitor):
    """Also logs the looks: the waits for the first bytes now and then, every change."""

    def __init__(self, repo_id, total):
        super().__init__(repo_id, total)
        self.last_logged = None
        self.idle_ticks = 0

    def _noted_nothing(self):
        self.idle_ticks += 1
        if self.idle_ticks == 1 or self.idle_ticks % 10 == 0:
            logger.info(
                "Waiting for first bytes repo=%s blobs_exists=%s cache_exists=%s incomplete_count=%s",
                self.repo_id, self.blobs.exists(), self.cache_path.exists(),
                _incomplete_count(self.cache_path),
            )

    def _noted(self, downloaded):
        display = min(downloaded, self.total) if self.total > 0 else downloaded
        pct = min(int(display / self.total * 100), 99) if self.total > 0 else None
        if downloaded != self.last_logged:
            logger.info(
                "Monitor progress repo=%s downloaded=%s display_downloaded=%s total=%s pct=%s "
                "speed_mbps=%s blobs_exists=%s incomplete_count=%s",
                self.repo_id, downloaded, display, self.total if self.total > 0 else None, pct,
                self.speed, self.blobs.exists(), _incomplete_count(self.cache_path),
            )
            self.last_logged = downloaded
        self.idle_ticks = 0


def _download_model_with_progress(repo_id):
    cache_path = _repo_cache_path(repo_id)
    logger.info("Install started repo=%s cache_path=%s hf_home=%s", repo_id, cache_path, HF_HOME)
    _set_progress(repo_id, {"status": "starting", "percent": 0, "message": "Fetching model info..."})
    try:
        total = 0
        try:
            info = HfApi().repo_info(repo_id)
            sizes = {}
            for sibling in getattr(info, "siblings", None) or []:
                size = getattr(sibling, "size", None)
                if size:
                    sizes[getattr(sibling, "rfilename", "")] = int(size)
            total = sum(sizes.values())
            logger.info("Repo info fetched repo=%s files_with_size=%s total_bytes=%s",
                        repo_id, len(sizes), total)
        except Exception as error:
            logger.warning("Could not fetch repo info for %s: %s", repo_id, error)
            total = 0
        if total <= 0:
            logger.warning(
                "Repo info did not include usable file sizes for %s; falling back to "
                "filesystem polling only", repo_id,
            )
        if total > 0:
            first = {"status": "downloading", "percent": 0,
                     "message": f"Downloading {_gb(total):.2f} GB...", "speedMBps": None,
                     "downloadedBytes": 0, "totalBytes": total}
        else:
            first = {"status": "downloading", "percent": 0, "message": "Downloading...",
                     "speedMBps": None, "downloadedBytes": 0, "totalBytes": None}
        _set_progress(repo_id, first)
        monitor = _LoggingDownloadMonitor(repo_id, total)
        monitor.start()
        logger.info("Calling snapshot_download for repo=%s", repo_id)
        try:
            snapshot_download(repo_id, max_workers=4)
        finally:
            monitor.stop()
        logger.info("snapshot_download finished repo=%s", repo_id)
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


def _ensure_model(repo_id, model_id):
    model = MODELS.get(repo_id)
    if model is not None:
        return model
    # One resident model: the previous one leaves the GPU before the next loads.
    MODELS.clear()
    _clear_device_caches()
    if not _is_downloaded(repo_id):
        _download_model_with_progress(repo_id)
    logger.info("Loading model model_id=%s repo_id=%s", model_id, repo_id)
    model = load_model(repo_id)
    MODELS[repo_id] = model
    logger.info("Loaded model model_id=%s repo_id=%s model_type=%s", model_id, repo_id,
                type(model).__name__)
    return model


def _model_sample_rate(model):
    for name in ("sample_rate", "sampling_rate"):
        value = getattr(model, name, None)
        if value:
            return int(value)
    return 24000


def _language_name(value):
    if not value:
        return None
    return _LANGUAGE_NAMES.get(value, value)


def _voice_label(payload):
    if payload.voiceDesignPrompt:
        return "Voice Design"
    if payload.voice:
        return payload.voice
    if payload.refAudioPath:
        return "Voice Sample"
    return "Default"


def _load_reference_audio(path, model_rate):
    audio, rate = sf.read(path, dtype="float32", always_2d=False)
    audio = np.asarray(audio, dtype=np.float32)
    if audio.ndim > 1:
        audio = audio.mean(axis=1)
    if rate != model_rate and audio.size > 0:
        duration = audio.shape[0] / rate
        target = max(1, int(duration * model_rate))
        positions = np.linspace(0, audio.shape[0] - 1, target)
        audio = np.interp(positions, np.arange(audio.shape[0]), audio)
    return mx.array(np.asarray(audio, dtype=np.float32))


def _normalize_reference_text(text):
    if not text:
        return None
    text = re.sub(r"\[[^\]]+\]", " ", text)
    text = re.sub(r"\s+", " ", text).strip()
    return text or None


def _samples_of(audio):
    if audio is None:
        return 0
    return int(audio.shape[0])


def _trim_reference_audio(audio, count):
    count = max(1, int(count))
    if audio is None or _samples_of(audio) <= count:
        return audio
    return audio[:count]


def _reference_word_prefix(words, count):
    if not words:
        return ""
    return " ".join(words[: max(1, count)])


def _csm_prompt_token_count(model, text, audio, candidate_text):
    try:
        from mlx_audio.tts.models.sesame.sesame import Segment
    except ImportError:
        from types import SimpleNamespace as Segment

    combined = " ".join(part for part in (candidate_text, text) if part).strip()
    segment = Segment(speaker=0, text=combined, audio=audio)
    tokens, _ = model._tokenize_segment(segment, add_eos=False)
    return int(tokens.shape[0])


def _fit_csm_reference(model, text, ref_audio, ref_text):
    ref_text = _normalize_reference_text(ref_text)
    if ref_audio is None:
        return None, ref_text
    if not ref_text:
        raise HTTPException(status_code=400, detail="CSM requires a transcript for the reference voice sample.")
    rate = model.sample_rate
    full_duration = max(_samples_of(ref_audio) / rate, 0.1)
    original_words = ref_text.split()
    original_duration = full_duration
    current_audio = ref_audio[: int(min(full_duration, 8.0) * rate)]
    word_count = min(len(original_words), max(8, int(min(full_duration, 8.0) * 3.0)))
    current_text = _reference_word_prefix(original_words, word_count)
    trimmed = _samples_of(current_audio) < _samples_of(ref_audio) or word_count < len(original_words)
    for _ in range(8):
        token_count = _csm_prompt_token_count(model, text, current_audio, current_text)
        if token_count < _CSM_TOKEN_LIMIT:
            if trimmed:
                trimmed_duration = _samples_of(current_audio) / rate
                print(
                    f"Trimmed CSM reference prompt from {original_duration:.1f}s/{len(original_words)} words "
                    f"to {trimmed_duration:.1f}s/{len(current_text.split())} words ({token_count} tokens).",
                    flush=True,
                )
            return current_audio, current_text
        shrink = min(max((_CSM_TOKEN_LIMIT / max(token_count, 1)) * 0.92, 0.45), 0.9)
        length = _samples_of(current_audio)
        next_length = max(int(length * shrink), int(rate * 1.5))
        next_words = max(int(word_count * shrink), 6)
        if next_length >= length and next_words >= word_count:
            next_length = max(int(length * 0.8), int(rate * 1.5))
            next_words = max(int(word_count * 0.8), 6)
        current_audio = _trim_reference_audio(current_audio, next_length)
        word_count = min(next_words, len(original_words))
        current_text = _reference_word_prefix(original_words, word_count)
        trimmed = True
    fallback_audio = ref_audio[: int(rate * 1.0)]
    fallback_text = " ".join(original_words[: min(4, len(original_words))])
    fallback_tokens = _csm_prompt_token_count(model, text, fallback_audio, fallback_text)
    if fallback_tokens >= _CSM_FALLBACK_LIMIT:
        raise HTTPException(
            status_code=400,
            detail="The selected CSM reference clip is still too long. Try a shorter sample or transcript.",
        )
    print(
        f"Fell back to a 1.0s/{len(fallback_text.split())} word CSM reference prompt ({fallback_tokens} tokens).",
        flush=True,
    )
    return fallback_audio, fallback_text


def _trim_reference_silence(audio, rate, threshold=0.01):
    if audio is None or _samples_of(audio) == 0:
        return audio
    samples = np.asarray(audio, dtype=np.float32)
    window = max(1, int(rate * 0.05))
    if samples.shape[0] <= 2 * window:
        return audio
    envelope = np.convolve(np.abs(samples), np.ones(window, dtype=np.float32) / window, mode="same")
    active = np.nonzero(envelope >= threshold)[0]
    if active.size == 0:
        return audio
    margin = int(rate * 0.15)
    start = max(0, int(active[0]) - margin)
    stop = min(samples.shape[0], int(active[-1]) + margin)
    return mx.array(samples[start:stop])


def _normalize_reference_audio_volume(audio):
    if audio is None or _samples_of(audio) == 0:
        return audio
    samples = np.asarray(audio, dtype=np.float32)
    peak = float(np.max(np.abs(samples)))
    if peak < 1e-4:
        return audio
    if peak < 0.1:
        samples = samples / max(peak, 1e-3) * 0.1
    loud = np.sort(np.abs(samples)[np.abs(samples) > 0.01])
    n = loud.shape[0]
    if n > 10:
        start = int(0.9 * n)
        end = max(start + 1, int(0.99 * n))
        level = float(np.mean(loud[start:end]))
        scale = float(np.clip(0.2 / max(level, 1e-4), 0.1, 10.0))
        samples = samples * scale
        new_peak = float(np.max(np.abs(samples)))
        if new_peak > 1.0:
            samples = samples / new_peak
    return mx.array(samples.astype(np.float32))


def _fit_spark_reference(model, ref_audio, ref_text):
    ref_text = _normalize_reference_text(ref_text)
    if ref_audio is None:
        return None, ref_text
    rate = model.sample_rate
    original_duration = max(_samples_of(ref_audio) / rate, 0.1)
    conditioned = _normalize_reference_audio_volume(_trim_reference_silence(ref_audio, rate))
    conditioned_duration = max(_samples_of(conditioned) / rate, 0.1)
    kept = conditioned[: int(min(conditioned_duration, 12.0) * rate)]
    trimmed_duration = _samples_of(kept) / rate
    if not ref_text:
        if _samples_of(kept) < _samples_of(ref_audio):
            print(
                f"Conditioned Spark reference audio from {original_duration:.1f}s to {trimmed_duration:.1f}s.",
                flush=True,
            )
        return kept, None
    original_words = ref_text.split()
    kept_duration = max(_samples_of(kept) / rate, 0.1)
    target = min(len(original_words),
                 max(8, round(len(original_words) * kept_duration / conditioned_duration)))
    trimmed_text = _reference_word_prefix(original_words, target)
    if _samples_of(kept) < _samples_of(ref_audio) or target < len(original_words):
        print(
            f"Conditioned Spark reference prompt from {original_duration:.1f}s/{len(original_words)} words "
            f"to {trimmed_duration:.1f}s/{len(trimmed_text.split())} words.",
            flush=True,
        )
    return kept, trimmed_text


def _collect(results, chunks, state):
    for result in results:
        audio = result.audio
        if isinstance(audio, mx.array):
            mx.eval(audio)
        chunks.append(np.array(audio, dtype=np.float32))
        if hasattr(result, "sample_rate"):
            state["sample_rate"] = result.sample_rate


def _qwen3_keywords(payload, kwargs, with_max_tokens=True):
    pairs = [
        ("temperature", payload.qwen3Temperature),
        ("top_k", payload.qwen3TopK),
        ("top_p", payload.qwen3TopP),
        ("repetition_penalty", payload.qwen3RepetitionPenalty),
    ]
    if with_max_tokens:
        pairs.append(("max_new_tokens", payload.qwen3MaxNewTokens))
    for name, value in pairs:
        if value is not None:
            kwargs[name] = value


def _speed(payload):
    return payload.speed if payload.speed else 1.0


def _general_keywords(payload, language, ref_audio, ref_text):
    kwargs = {
        "voice": payload.voice,
        "speed": _speed(payload),
        "instruct": payload.styleInstruction,
        "language": language,
        "ref_audio": ref_audio,
        "ref_text": ref_text,
    }
    _qwen3_keywords(payload, kwargs)
    return kwargs


def _run_spark(model, payload, ref_audio, ref_text, chunks, state):
    ref_audio, ref_text = _fit_spark_reference(model, ref_audio, ref_text)
    kwargs = {"speed": _speed(payload)}
    if ref_audio is not None:
        kwargs["ref_audio"] = ref_audio
    if ref_text:
        kwargs["ref_text"] = ref_text
    for name, value in (("temperature", payload.qwen3Temperature), ("top_k", payload.qwen3TopK),
                        ("top_p", payload.qwen3TopP)):
        if value is not None:
            kwargs[name] = value
    limits = [None, (0.65, 40, 0.92), (0.45, 20, 0.88)]
    for _spark_attempt in range(_spark_max_retries):
        _attempt_kwargs = dict(kwargs)
        limit = limits[_spark_attempt]
        if limit is not None:
            _attempt_kwargs["temperature"] = min(kwargs.get("temperature", 0.8), limit[0])
            _attempt_kwargs["top_k"] = min(kwargs.get("top_k", 50), limit[1])
            _attempt_kwargs["top_p"] = min(kwargs.get("top_p", 0.95), limit[2])
        try:
            attempt_chunks = []
            attempt_state = {}
            _collect(model.generate(payload.text, **_attempt_kwargs), attempt_chunks, attempt_state)
            if not attempt_chunks:
                raise RuntimeError("SparkTTS produced no audio chunks")
            chunks.extend(attempt_chunks)
            state.update(attempt_state)
            if _spark_attempt > 0:
                print(f"[spark] succeeded on retry {_spark_attempt + 1}/{_spark_max_retries}", flush=True)
            return
        except Exception as error:
            _err_str = str(error)
            _retryable = any(marker in _err_str for marker in _SPARK_RETRYABLE)
            print(
                f"[spark] attempt {_spark_attempt + 1}/{_spark_max_retries} failed (retryable={_retryable}, "
                f"temp={_attempt_kwargs.get('temperature', 0.8):.2f}, top_k={_attempt_kwargs.get('top_k', 50)}, "
                f"top_p={_attempt_kwargs.get('top_p', 0.95):.2f}): {_err_str[:240]}",
                flush=True,
            )
            try:
                _clear_device_caches()
            except Exception:
                pass
            if not _retryable or _spark_attempt == _spark_max_retries - 1:
                raise


def _run_qwen3_base(model, payload, language, ref_audio, ref_text, chunks, state):
    if ref_audio is None:
        raise HTTPException(
            status_code=400,
            detail="Qwen3-TTS Base speaks only in cloned voices. Choose a voice sample first.",
        )
    first = _general_keywords(payload, language, ref_audio, ref_text)
    first["voice"] = None
    del first["language"]
    first["lang_code"] = language or "auto"
    attempts = [first]
    second = dict(first)
    second["temperature"] = min(first.get("temperature", 0.9), 0.7)
    attempts.append(second)
    if ref_text:
        third = dict(first)
        third["ref_text"] = None
        attempts.append(third)
    for number, kwargs in enumerate(attempts, start=1):
        _collect(model.generate(payload.text, **kwargs), chunks, state)
        if chunks:
            if number > 1:
                logger.info("[qwen3-base] produced audio on attempt %s/%s", number, len(attempts))
            return
        logger.warning("[qwen3-base] attempt %s/%s produced no audio", number, len(attempts))


def _model_results(model, payload, language, ref_audio, ref_text):
    model_id = payload.modelID
    if model_id == "fish-s2-pro":
        kwargs = {
            "speed": _speed(payload),
            "ref_audio": ref_audio,
            "ref_text": ref_text,
            "temperature": payload.fishTemperature if payload.fishTemperature is not None else 0.7,
            "top_p": payload.fishTopP if payload.fishTopP is not None else 0.7,
            "top_k": 30,
            "repetition_penalty": (
                payload.fishRepetitionPenalty if payload.fishRepetitionPenalty is not None else 1.2
            ),
            "chunk_length": 200,
        }
        if payload.fishSeed:
            kwargs["seed"] = payload.fishSeed
        return model.generate(payload.text, **kwargs)
    if model_id == "qwen3-custom":
        kwargs = {}
        _qwen3_keywords(payload, kwargs)
        return model.generate_custom_voice(
            text=payload.text,
            speaker=payload.voice or "Ryan",
            language=language or "English",
            instruct=payload.styleInstruction or "Natural speaking voice.",
            **kwargs,
        )
    if model_id == "qwen3-voice-design":
        kwargs = {}
        _qwen3_keywords(payload, kwargs, with_max_tokens=False)
        return model.generate_voice_design(
            text=payload.text,
            language=language or "English",
            instruct=payload.voiceDesignPrompt or "A warm natural narrator voice.",
            **kwargs,
        )
    if model_id == "breeze-tts-2":
        instruction = " ".join(
            part.strip() for part in (payload.voiceDesignPrompt or "", payload.styleInstruction or "")
            if part and part.strip()
        )
        kwargs = {
            "ref_audio": ref_audio,
            "ref_text": ref_text,
            "instruct": instruction or None,
            "temperature": payload.breezeTemperature if payload.breezeTemperature is not None else 0.9,
        }
        if instruction:
            kwargs["cfg_scale"] = payload.breezeCFGScale if payload.breezeCFGScale is not None else 4.0
        if payload.breezeSeed:
            kwargs["seed"] = payload.breezeSeed
        return model.generate(payload.text, **kwargs)
    if model_id == "chatterbox":
        kwargs = {
            "ref_audio": ref_audio,
            "exaggeration": payload.exaggeration if payload.exaggeration is not None else 0.5,
            "cfg_weight": payload.cfgWeight if payload.cfgWeight is not None else 0.5,
            "temperature": payload.temperature if payload.temperature is not None else 0.8,
        }
        if payload.language:
            kwargs["lang_code"] = payload.language
        if payload.speed is not None and payload.speed != 1.0:
            kwargs["speed_factor"] = payload.speed
        if payload.seed:
            kwargs["seed"] = payload.seed
        return model.generate(payload.text, **kwargs)
    if model_id == "chatterbox-turbo":
        return model.generate(
            payload.text,
            ref_audio=ref_audio,
            temperature=payload.temperature if payload.temperature is not None else 0.8,
        )
    return model.generate(payload.text, **_general_keywords(payload, language, ref_audio, ref_text))


def _join_chunks(chunks, sample_rate):
    if len(chunks) == 1:
        return chunks[0]
    fade = min(2400, min(chunk.shape[0] for chunk in chunks) // 2) if sample_rate else 0
    if not fade:
        return np.concatenate(chunks)
    fade_out = np.linspace(1.0, 0.0, fade, dtype=np.float32)
    fade_in = np.linspace(0.0, 1.0, fade, dtype=np.float32)
    audio = chunks[0]
    for chunk in chunks[1:]:
        overlap = audio[-fade:] * fade_out + chunk[:fade] * fade_in
        audio = np.concatenate([audio[:-fade], overlap, chunk[fade:]])
    return audio


def _log_context(payload):
    return (payload.modelID, payload.repoID, payload.voice, payload.language, payload.speed,
            len(payload.text), bool(payload.refAudioPath))


def _run_generate_sync(payload):
    logger.info(
        "Generate started model_id=%s repo_id=%s voice=%s language=%s speed=%s text_chars=%s has_ref_audio=%s",
        *_log_context(payload),
    )
    model = _ensure_model(payload.repoID, payload.modelID)
    language = _language_name(payload.language)
    rate = _model_sample_rate(model)
    ref_audio = _load_reference_audio(payload.refAudioPath, rate) if payload.refAudioPath else None
    ref_text = _normalize_reference_text(payload.refText)
    if payload.modelID == "csm":
        ref_audio, ref_text = _fit_csm_reference(model, payload.text, ref_audio, payload.refText)
    large = payload.modelID in _LARGE_MODELS
    chunks = []
    state = {}
    if payload.modelID == "spark":
        _run_spark(model, payload, ref_audio, payload.refText, chunks, state)
    elif payload.modelID == "qwen3-base":
        _run_qwen3_base(model, payload, language, ref_audio, ref_text, chunks, state)
    else:
        _collect(_model_results(model, payload, language, ref_audio, ref_text), chunks, state)
    sample_rate = state.get("sample_rate") or rate
    if large:
        _clear_device_caches()
    if not chunks:
        raise HTTPException(status_code=400, detail="No audio was generated.")
    audio = _join_chunks(chunks, state.get("sample_rate") or rate)
    encoded = _wav_base64(audio, int(sample_rate))
    if large:
        _clear_device_caches()
    return {
        "audioBase64": encoded,
        "sampleRate": int(sample_rate),
        "voiceLabel": _voice_label(payload),
        "modelName": payload.repoID,
    }


@app.get("/health")
def health():
    return {
        "ok": True,
        "loadedModels": list(MODELS.keys()),
        "runtimeVersion": _package_version("mlx-audio"),
        "instanceID": "com.quenla.app",
        "bridgeScriptVersion": "2026-10-31-qwen-base-language-spark-reference-browser-check",
    }


@app.post("/install")
def install(payload: InstallPayload):
    repo_id = payload.repoID
    logger.info("/install requested model_id=%s repo_id=%s already_downloaded=%s",
                payload.modelID, repo_id, _is_downloaded(repo_id))

    def finished(error):
        if error is not None:
            logger.error("Install finished with error repo=%s error=%s", repo_id, error)
        else:
            logger.info("Install finished successfully repo=%s", repo_id)

    lines = _install_stream(repo_id, lambda: _download_model_with_progress(repo_id),
                            log_changes=True, finished=finished)
    return StreamingResponse(lines, media_type="application/x-ndjson")


@app.post("/remove")
def remove(payload: InstallPayload):
    _forget_model(payload.repoID)
    return {"ok": True, "loadedModels": list(MODELS.keys())}


def _generation_failed(payload, text):
    if payload.modelID == "spark" and payload.refAudioPath and any(
        marker in text for marker in _SPARK_RETRYABLE
    ):
        raise HTTPException(status_code=400, detail=_SPARK_MESSAGE)
    logger.exception(
        "Generate failed model_id=%s repo_id=%s voice=%s language=%s speed=%s text_chars=%s has_ref_audio=%s",
        *_log_context(payload),
    )


@app.post("/generate")
async def generate(payload: GeneratePayload):
    return await _generate_off_the_loop(payload, lambda text: _generation_failed(payload, text))


def main():
    parser = argparse.ArgumentParser(description="Quenla MLX-audio bridge")
    parser.add_argument("--port", type=int, default=8788)
    args = parser.parse_args()
    versions = {name: _package_version(name) for name in (
        "mlx-audio", "mlx", "mlx-lm", "transformers", "huggingface_hub", "tokenizers", "fastapi",
        "pydantic", "uvicorn")}
    logger.info("Starting bridge server port=%s hf_home=%s runtime_versions=%s", args.port, HF_HOME,
                versions)
    # The process-wide logging set up above also carries the server's own lines.
    uvicorn.run(app, host="127.0.0.1", port=args.port, log_level="info", log_config=None)


if __name__ == "__main__":
    main()
