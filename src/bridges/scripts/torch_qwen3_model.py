# Qwen3-TTS, and the dispatch of the profile's four models.

QWEN3_LANGUAGES = {"English (US)": "English", "English (UK)": "English"}
QWEN3_DEFAULT_DESIGN_PROMPT = "A warm natural narrator voice."


def _qwen3_language(model, value):
    supported = None
    lister = getattr(model, "_supported_languages_set", None)
    if callable(lister):
        supported = lister()
    language = QWEN3_LANGUAGES.get(value, value) if value else None
    if language and (supported is None or language.lower() in supported):
        return language
    if supported is None or "auto" in supported:
        return "auto"
    return "english"


def _qwen3_sampling(payload):
    # No maximum length: the Max Length setting would cut chunks off at about 16 s.
    return {
        "temperature": _option(payload, "temperature", 0.9),
        "top_k": int(_option(payload, "topK", 50)),
        "top_p": _option(payload, "topP", 1.0),
        "repetition_penalty": _option(payload, "repetitionPenalty", 1.05),
    }


def _qwen3_first(result):
    waveforms, sample_rate = result
    return waveforms[0], sample_rate


def _qwen3_clone_attempts(payload, sampling):
    attempts = []
    if payload.refText:
        attempts.append({**sampling, "ref_text": payload.refText})
        attempts.append({**sampling, "ref_text": payload.refText,
                         "temperature": min(sampling["temperature"], 0.7)})
    attempts.append({**sampling, "x_vector_only_mode": True})
    return attempts


def _qwen3_synthesize(model, payload):
    sampling = _qwen3_sampling(payload)
    language = _qwen3_language(model, payload.language)
    if payload.modelID == "qwen3-voice-design":
        return _qwen3_first(
            model.generate_voice_design(
                text=payload.text,
                instruct=payload.voiceDesignPrompt or QWEN3_DEFAULT_DESIGN_PROMPT,
                language=language,
                **sampling,
            )
        )
    if not payload.refAudioPath:
        raise HTTPException(
            status_code=400,
            detail="Qwen3-TTS Base speaks only in cloned voices. Choose a voice sample first.",
        )
    # The Base model sometimes ends its output on the first step; each retry is cooler,
    # and the last falls back to the speaker embedding alone.
    attempts = _qwen3_clone_attempts(payload, sampling)
    sample_rate = 24000
    for number, arguments in enumerate(attempts, start=1):
        waveform, sample_rate = _qwen3_first(
            model.generate_voice_clone(
                text=payload.text, language=language, ref_audio=payload.refAudioPath, **arguments
            )
        )
        if _as_samples(waveform).size > 0:
            if number > 1:
                logger.info("qwen3-base produced audio on attempt %s/%s", number, len(attempts))
            return waveform, sample_rate
        logger.warning("qwen3-base attempt %s/%s produced no audio", number, len(attempts))
    return np.zeros(0, dtype=np.float32), sample_rate


def load_model(model_id, path):
    if model_id == "breeze-tts-2":
        return _breeze_load(path)
    if model_id == "spark":
        return _spark_load(path)
    from qwen_tts import Qwen3TTSModel

    return Qwen3TTSModel.from_pretrained(path, device_map=DEVICE, dtype=torch.float32)


def synthesize(model, payload):
    if payload.modelID == "breeze-tts-2":
        return _breeze_synthesize(model, payload)
    if payload.modelID == "spark":
        return _spark_synthesize(model, payload)
    return _qwen3_synthesize(model, payload)
