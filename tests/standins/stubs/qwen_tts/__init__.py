"""Stand-in for the Qwen3-TTS package: voice design and voice cloning return a sine
(or nothing, for the first QUENLA_STUB_QWEN_EMPTY_ATTEMPTS clone calls) and log each
call's keywords to QUENLA_STUB_TORCH_LOG."""

import os

import numpy as _np

from torch import _stub_delay as slow_down
from torch import _stub_log as log_call

__version__ = "0.1.1"


def _sine(rate=24000):
    t = _np.arange(int(0.25 * rate)) / rate
    return (0.5 * _np.sin(2 * _np.pi * 220 * t)).astype(_np.float32)


class Qwen3TTSModel:
    def __init__(self, path):
        self.path = path
        self.clone_calls = 0

    @classmethod
    def from_pretrained(cls, path, device_map=None, dtype=None):
        log_call({"call": "from_pretrained", "path": str(path), "device_map": device_map, "dtype": str(dtype)})
        return cls(path)

    def _supported_languages_set(self):
        listed = os.environ.get("QUENLA_STUB_QWEN_LANGUAGES")
        if listed is None:
            return {"auto", "english", "chinese", "spanish"}
        return {name for name in listed.split(",") if name} or None

    def generate_voice_design(self, **kwargs):
        log_call({"call": "generate_voice_design", "kwargs": kwargs})
        slow_down()
        return [_sine()], 24000

    def generate_voice_clone(self, **kwargs):
        log_call({"call": "generate_voice_clone", "kwargs": kwargs})
        self.clone_calls += 1
        empty = int(os.environ.get("QUENLA_STUB_QWEN_EMPTY_ATTEMPTS") or 0)
        if self.clone_calls <= empty:
            return [_np.zeros(0, dtype=_np.float32)], 24000
        return [_sine()], 24000


class Qwen3TTSTokenizer:
    @classmethod
    def from_pretrained(cls, path, device_map=None):
        return cls()
