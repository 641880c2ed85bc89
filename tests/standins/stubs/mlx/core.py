"""Stub of mlx.core: `array` is a numpy array subclass, `eval` does nothing, and
`metal.clear_cache()` appends {"call": "clear_cache"} to QUENLA_STUB_MLX_LOG."""

import json
import os
from types import SimpleNamespace

import numpy as np

float32 = np.float32


class array(np.ndarray):
    def __new__(cls, value, dtype=None):
        return np.asarray(value, dtype=dtype).view(cls)


def eval(*values):
    return None


def squeeze(value):
    return np.squeeze(np.asarray(value)).view(array)


def _log(record):
    path = os.environ.get("QUENLA_STUB_MLX_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(record, sort_keys=True) + "\n")


def _clear_cache():
    _log({"call": "clear_cache"})


metal = SimpleNamespace(clear_cache=_clear_cache)
