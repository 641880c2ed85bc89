"""Stand-in for the Chatterbox package: both model classes speak a sine and log every
call (QUENLA_STUB_TORCH_LOG) so that tests can see the keywords the server passes."""

import os

import numpy as _np

import torch
from torch import _stub_delay as slow_down
from torch import _stub_log as log_call

__version__ = "0.1.7"


def sine(seconds=0.25, rate=24000, peak=0.5):
    t = _np.arange(int(seconds * rate)) / rate
    return torch.Tensor((peak * _np.sin(2 * _np.pi * 220 * t)).astype(_np.float32)[None, :])


class StubModel:
    sr = 24000

    def __init__(self, kind, path, device):
        self.kind = kind
        log_call({"call": "from_local", "model": kind, "path": str(path), "device": device})

    def generate(self, text, **kwargs):
        log_call({"call": "generate", "model": self.kind, "text": text, "kwargs": kwargs})
        slow_down()
        return sine(peak=float(os.environ.get("QUENLA_STUB_TORCH_PEAK") or 0.5))
