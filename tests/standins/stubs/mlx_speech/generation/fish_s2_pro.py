def generate_fish_s2_pro(text, **kwargs):
    from mlx_speech.tts import _SpeechModel

    return _SpeechModel(kwargs.pop("model_dir")).generate(text, **kwargs)
