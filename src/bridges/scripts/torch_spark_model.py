# Spark TTS.

import re as _spark_re
import sys as _spark_sys

SPARK_SAMPLE_RATE = 16000
SPARK_MAX_REFERENCE_SECONDS = 12.0
SPARK_MAX_NEW_TOKENS = 3000
SPARK_RETRY_CAPS = (None, (0.65, 40, 0.92), (0.45, 20, 0.88))
SPARK_TTS_TASK = "<|task_tts|>"
_SPARK_SILENCE = 0.01
_SPARK_WINDOW_SECONDS = 0.05
_SPARK_MARGIN_SECONDS = 0.15
_spark_prompt_cache = {}


class SparkModel:
    def __init__(self, tokenizer, llm, audio_tokenizer, device):
        self.tokenizer = tokenizer
        self.llm = llm
        self.audio_tokenizer = audio_tokenizer
        self.device = device
        self.sample_rate = SPARK_SAMPLE_RATE


def _spark_load(path):
    source = os.environ.get("QUENLA_SPARKTTS_SRC") or ""
    if source and source not in _spark_sys.path:
        _spark_sys.path.insert(0, source)
    from transformers import AutoModelForCausalLM, AutoTokenizer
    from sparktts.models.audio_tokenizer import BiCodecTokenizer

    device = torch.device(DEVICE)
    folder = Path(path)
    tokenizer = AutoTokenizer.from_pretrained(str(folder / "LLM"))
    llm = AutoModelForCausalLM.from_pretrained(str(folder / "LLM"), dtype=torch.float32)
    llm = llm.to(device).eval()
    audio_tokenizer = BiCodecTokenizer(folder, device=device)
    audio_tokenizer.model.eval()
    audio_tokenizer.feature_extractor.eval()
    return SparkModel(tokenizer, llm, audio_tokenizer, device)


def _spark_reference_text(text):
    if not text:
        return None
    cleaned = _spark_re.sub(r"\s+", " ", _spark_re.sub(r"\[[^\]]+\]", " ", text)).strip()
    return cleaned or None


def _spark_load_reference(path):
    import soxr

    audio, rate = sf.read(str(path), dtype="float32", always_2d=True)
    audio = audio[:, 0]
    if rate != SPARK_SAMPLE_RATE:
        audio = soxr.resample(audio, rate, SPARK_SAMPLE_RATE, quality="VHQ")
    return np.asarray(audio, dtype=np.float32)


def _spark_trim_silence(audio, threshold=_SPARK_SILENCE):
    window = max(1, int(SPARK_SAMPLE_RATE * _SPARK_WINDOW_SECONDS))
    if audio.size <= 2 * window:
        return audio
    envelope = np.convolve(np.abs(audio), np.ones(window) / window, mode="same")
    active = np.flatnonzero(envelope >= threshold)
    if active.size == 0:
        return audio
    margin = int(SPARK_SAMPLE_RATE * _SPARK_MARGIN_SECONDS)
    return audio[max(0, active[0] - margin) : min(audio.size, active[-1] + margin)]


def _spark_normalize_volume(audio):
    audio = np.asarray(audio, dtype=np.float32)
    if audio.size == 0:
        return audio
    peak = float(np.max(np.abs(audio)))
    if peak < 0.0001:
        return audio
    if peak < 0.1:
        audio = audio / max(peak, 0.001) * 0.1
    significant = np.sort(np.abs(audio)[np.abs(audio) > 0.01])
    if significant.size > 10:
        start = int(0.9 * significant.size)
        end = max(start + 1, int(0.99 * significant.size))
        volume = float(np.mean(significant[start:end]))
        audio = audio * float(np.clip(0.2 / max(volume, 0.0001), 0.1, 10.0))
        peak = float(np.max(np.abs(audio)))
        if peak > 1.0:
            audio = audio / peak
    return audio.astype(np.float32)


def _spark_fit_reference(audio, transcript):
    text = _spark_reference_text(transcript)
    audio = _spark_normalize_volume(_spark_trim_silence(np.asarray(audio, dtype=np.float32)))
    full_length = max(audio.size, 1)
    audio = audio[: max(1, int(SPARK_MAX_REFERENCE_SECONDS * SPARK_SAMPLE_RATE))]
    if not text:
        return audio, None
    # The words follow the share of audio kept: dropping words while the audio stays
    # whole makes Spark take the start of the new text as already spoken.
    words = text.split()
    keep = min(len(words), max(8, round(len(words) * audio.size / full_length)))
    if keep < len(words):
        logger.info("Spark reference transcript trimmed from %s to %s words", len(words), keep)
    return audio, " ".join(words[: max(1, keep)])


def _spark_reference_tokens(model, path, transcript):
    stat = os.stat(path)
    key = (str(path), stat.st_size, stat.st_mtime_ns, transcript)
    if key in _spark_prompt_cache:
        return _spark_prompt_cache[key]
    with torch.no_grad():
        audio, text = _spark_fit_reference(_spark_load_reference(path), transcript)
        tokenizer = model.audio_tokenizer
        clip = torch.from_numpy(np.asarray(tokenizer.get_ref_clip(audio))).float().unsqueeze(0)
        features = tokenizer.extract_wav2vec2_features(audio)
        batch = {
            "wav": torch.from_numpy(audio).float().unsqueeze(0).to(model.device),
            "ref_wav": clip.to(model.device),
            "feat": features.to(model.device),
        }
        semantic, global_tokens = tokenizer.model.tokenize(batch)
    _spark_prompt_cache.clear()
    _spark_prompt_cache[key] = (global_tokens, semantic, text)
    return _spark_prompt_cache[key]


def _spark_token_ids(tokens):
    if hasattr(tokens, "reshape"):
        tokens = tokens.reshape(-1)
    if hasattr(tokens, "tolist"):
        tokens = tokens.tolist()
    return [int(token) for token in tokens]


def _spark_prompt(line, global_tokens, semantic_tokens, reference_text):
    pieces = [SPARK_TTS_TASK, "<|start_content|>"]
    pieces.append(reference_text + line if reference_text else line)
    pieces += ["<|end_content|>", "<|start_global_token|>"]
    pieces += [f"<|bicodec_global_{i}|>" for i in _spark_token_ids(global_tokens)]
    pieces.append("<|end_global_token|>")
    if reference_text:
        pieces.append("<|start_semantic_token|>")
        pieces += [f"<|bicodec_semantic_{i}|>" for i in _spark_token_ids(semantic_tokens)]
    return "".join(pieces)


def _spark_generate(model, prompt, global_tokens, temperature, top_k, top_p):
    with torch.no_grad():
        inputs = model.tokenizer([prompt], return_tensors="pt").to(model.device)
        generated = model.llm.generate(
            **inputs,
            max_new_tokens=SPARK_MAX_NEW_TOKENS,
            do_sample=True,
            temperature=temperature,
            top_k=top_k,
            top_p=top_p,
        )
        new_tokens = generated[:, inputs["input_ids"].shape[1] :]
        text = model.tokenizer.batch_decode(new_tokens, skip_special_tokens=True)[0]
        semantic = [int(found) for found in _spark_re.findall(r"bicodec_semantic_(\d+)", text)]
        if not semantic:
            return None
        return model.audio_tokenizer.detokenize(
            global_tokens.squeeze(0),
            torch.tensor(semantic, dtype=torch.long).unsqueeze(0).to(model.device),
        )


def _spark_synthesize(model, payload):
    if not payload.refAudioPath:
        raise HTTPException(
            status_code=400,
            detail="SparkTTS speaks only in cloned voices. Choose a voice sample first.",
        )
    temperature = _option(payload, "temperature", 0.8)
    top_k = int(_option(payload, "topK", 50))
    top_p = _option(payload, "topP", 0.95)
    seed = int(_option(payload, "seed", 0))
    global_tokens, semantic_tokens, reference_text = _spark_reference_tokens(
        model, payload.refAudioPath, payload.refText
    )
    lines = [line.strip() for line in (payload.text or "").split("\n") if line.strip()]
    pieces = []
    for line in lines:
        prompt = _spark_prompt(line, global_tokens, semantic_tokens, reference_text)
        for attempt, caps in enumerate(SPARK_RETRY_CAPS):
            t, k, p = temperature, top_k, top_p
            if caps is not None:
                t, k, p = min(t, caps[0]), min(k, caps[1]), min(p, caps[2])
            if seed != 0:
                torch.manual_seed(seed + attempt)
            audio = _spark_generate(model, prompt, global_tokens, t, k, p)
            samples = _as_samples(audio).reshape(-1) if audio is not None else np.zeros(0)
            if samples.size > 0:
                if attempt > 0:
                    logger.info("spark succeeded on attempt %s/%s", attempt + 1, len(SPARK_RETRY_CAPS))
                pieces.append(samples.astype(np.float32))
                break
            logger.warning(
                "spark attempt %s/%s produced no semantic tokens (temp=%.2f top_k=%s top_p=%.2f)",
                attempt + 1, len(SPARK_RETRY_CAPS), t, k, p,
            )
        else:
            raise RuntimeError(
                "SparkTTS produced no speech tokens after 3 attempts. Try again or use another sample."
            )
    audio = np.concatenate(pieces) if pieces else np.zeros(0, dtype=np.float32)
    return audio, SPARK_SAMPLE_RATE
