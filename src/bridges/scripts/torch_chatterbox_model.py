# Chatterbox: the Turbo model and the multilingual model.


def load_model(model_id, path):
    if model_id == "chatterbox-turbo":
        from chatterbox.tts_turbo import ChatterboxTurboTTS

        return ChatterboxTurboTTS.from_local(path, DEVICE)
    from chatterbox.mtl_tts import ChatterboxMultilingualTTS

    return ChatterboxMultilingualTTS.from_local(path, DEVICE)


def synthesize(model, payload):
    seed = int(_option(payload, "seed", 0))
    if seed != 0:
        torch.manual_seed(seed)
    common = {
        "audio_prompt_path": payload.refAudioPath,
        "temperature": _option(payload, "temperature", 0.8),
    }
    if payload.modelID == "chatterbox-turbo":
        waveform = model.generate(payload.text, **common)
    else:
        waveform = model.generate(
            payload.text,
            language_id=payload.language or "en",
            exaggeration=_option(payload, "exaggeration", 0.5),
            cfg_weight=_option(payload, "cfgWeight", 0.5),
            **common,
        )
    return waveform, model.sr
