"""Stand-in for the omnivoice package: loads from the model-hub cache and speaks a sine.

Behaviour is chosen through QUENLA_STUB_OMNIVOICE_* variables (see tests/standins/README.md).
"""

import json
import math
import os
import time
from pathlib import Path

import numpy as np

import torch

__version__ = "0.1.4"

_KNOWN_KEYWORDS = ("text", "ref_audio", "ref_text", "speed", "language")


def _log(record):
    path = os.environ.get("QUENLA_STUB_OMNIVOICE_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(record) + "\n")


def _snapshot_folder(repo_id):
    home = os.environ.get("HF_HOME") or os.path.expanduser("~/.cache/huggingface")
    repo = Path(home) / "hub" / ("models--" + repo_id.replace("/", "--"))
    ref = repo / "refs" / "main"
    if ref.is_file():
        folder = repo / "snapshots" / ref.read_text().strip()
        if folder.is_dir():
            return folder
    return None


class OmniVoice:
    def __init__(self, repo_id, folder, device, dtype):
        self.repo_id = repo_id
        self.folder = folder
        self.device = device
        self.dtype = dtype
        rate = os.environ.get("QUENLA_STUB_OMNIVOICE_SAMPLE_RATE", "24000")
        if rate != "none":
            self.sample_rate = int(rate)
        sampling = os.environ.get("QUENLA_STUB_OMNIVOICE_SAMPLING_RATE")
        if sampling:
            self.sampling_rate = int(sampling)

    @classmethod
    def from_pretrained(cls, repo_id, device_map="cpu", dtype=None):
        folder = _snapshot_folder(repo_id)
        if folder is None:
            from huggingface_hub import snapshot_download

            folder = Path(snapshot_download(repo_id))
        _log(
            {
                "call": "from_pretrained",
                "repo": repo_id,
                "device_map": device_map,
                "dtype": getattr(dtype, "name", str(dtype)),
                "folder": str(folder),
            }
        )
        return cls(repo_id, folder, device_map, dtype)

    def generate(self, **kwargs):
        _log({"call": "generate", "kwargs": kwargs})
        refused = [
            name
            for name in os.environ.get("QUENLA_STUB_OMNIVOICE_REJECT", "").split(",")
            if name.strip()
        ]
        for name in kwargs:
            if name in refused or name not in _KNOWN_KEYWORDS:
                raise TypeError(f"OmniVoice.generate() got an unexpected keyword argument '{name}'")
        if "text" not in kwargs:
            raise TypeError("OmniVoice.generate() missing 1 required keyword-only argument: 'text'")
        delay = float(os.environ.get("QUENLA_STUB_OMNIVOICE_DELAY", "0") or 0)
        if delay > 0:
            time.sleep(delay)
        failure = os.environ.get("QUENLA_STUB_OMNIVOICE_FAIL")
        if failure:
            raise RuntimeError(failure)
        return self._output()

    def _output(self):
        rate = getattr(self, "sample_rate", None) or getattr(self, "sampling_rate", None) or 24000
        seconds = float(os.environ.get("QUENLA_STUB_OMNIVOICE_SECONDS", "0.25"))
        peak = float(os.environ.get("QUENLA_STUB_OMNIVOICE_PEAK", "0.5"))
        count = max(1, int(rate * seconds))
        positions = np.arange(count, dtype=np.float64)
        # A 220 Hz sine whose largest sample is exactly the requested peak.
        sine = np.sin(2.0 * math.pi * 220.0 * positions / rate)
        sine = (sine / np.max(np.abs(sine)) * peak).astype(np.float32)
        kind = os.environ.get("QUENLA_STUB_OMNIVOICE_OUTPUT", "tensor")
        numpy_type = self.dtype.numpy_type if isinstance(self.dtype, torch.dtype) else np.float32
        if kind == "numpy":
            return sine
        if kind == "list":
            return [sine, np.ones(7, dtype=np.float32)]
        if kind == "empty":
            return np.zeros(0, dtype=np.float32)
        if kind == "emptylist":
            return []
        # The real model hands back a (1, samples) tensor on its device.
        return torch.Tensor(sine.astype(numpy_type).reshape(1, -1), self.device)
