"""Stub of mlx-speech: `tts.load(model_dir)` gives a model whose generate calls are
logged to QUENLA_STUB_MLX_LOG like the mlx-audio stub's (same QUENLA_STUB_MLX_*
variables, rate 44100 by default); `load_audio` reads a file with soundfile."""

import numpy as np
import soundfile as sf

from mlx_speech import tts  # noqa: F401


def load_audio(path, sample_rate=44100, mono=True):
    audio, rate = sf.read(path, dtype="float32", always_2d=False)
    audio = np.asarray(audio, dtype=np.float32)
    if mono and audio.ndim > 1:
        audio = audio.mean(axis=1)
    return audio, sample_rate
