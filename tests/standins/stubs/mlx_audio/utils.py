"""Stub of mlx_audio.utils: `load_model(repo_id)` resolves the snapshot in
$HF_HOME/hub (fetching it with huggingface_hub.snapshot_download when absent, as the
real loader does) and returns a model whose generate calls are appended as JSON lines
to QUENLA_STUB_MLX_LOG. Variables:
- QUENLA_STUB_MLX_SAMPLES (default 1000) and QUENLA_STUB_MLX_VALUE (default 0.5):
  every generate yields one result of that many samples of that value, at
  QUENLA_STUB_MLX_RATE (default 24000);
- QUENLA_STUB_MLX_CONTROL: a JSON file read at every generate call,
  {"fail": TEXT, "failures": N}: the first N generate calls (counted over every
  process in the file QUENLA_STUB_MLX_COUNT) raise RuntimeError(TEXT)."""

import json
import os
from types import SimpleNamespace

import numpy as np

from mlx.core import _log


def _describe(value):
    if isinstance(value, np.ndarray):
        return {"samples": int(value.shape[0])}
    return value


def _should_fail():
    control = os.environ.get("QUENLA_STUB_MLX_CONTROL")
    if not control or not os.path.exists(control):
        return None
    with open(control, encoding="utf-8") as handle:
        settings = json.load(handle)
    text = settings.get("fail")
    if not text:
        return None
    limit = int(settings.get("failures", 1))
    counter = os.environ.get("QUENLA_STUB_MLX_COUNT")
    count = 0
    if counter and os.path.exists(counter):
        with open(counter, encoding="utf-8") as handle:
            count = int(handle.read().strip() or 0)
    count += 1
    if counter:
        with open(counter, "w", encoding="utf-8") as handle:
            handle.write(str(count))
    return text if count <= limit else None


class StubModel:
    def __init__(self, repo_id, snapshot):
        self.repo_id = repo_id
        self.snapshot = snapshot
        self.sample_rate = int(os.environ.get("QUENLA_STUB_MLX_RATE", "24000"))

    def _results(self, method, text, kwargs):
        _log({"call": method, "repo": self.repo_id, "text": text,
              "kwargs": {name: _describe(value) for name, value in kwargs.items()}})
        failure = _should_fail()
        if failure:
            raise RuntimeError(failure)
        samples = int(os.environ.get("QUENLA_STUB_MLX_SAMPLES", "1000"))
        value = float(os.environ.get("QUENLA_STUB_MLX_VALUE", "0.5"))
        from mlx.core import array

        yield SimpleNamespace(audio=array(np.full(samples, value, dtype=np.float32)),
                              sample_rate=self.sample_rate)

    def generate(self, text, **kwargs):
        return self._results("generate", text, kwargs)

    def generate_custom_voice(self, text, **kwargs):
        return self._results("generate_custom_voice", text, kwargs)

    def generate_voice_design(self, text, **kwargs):
        return self._results("generate_voice_design", text, kwargs)


def load_model(repo_id):
    from huggingface_hub import snapshot_download

    snapshot = snapshot_download(repo_id)
    _log({"call": "load_model", "repo": repo_id})
    return StubModel(repo_id, snapshot)


def get_model_category(model_type, parts):
    return "tts" if model_type in ("fish_qwen3_omni", "qwen3_tts") else None
