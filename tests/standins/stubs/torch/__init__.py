"""Small stand-in for PyTorch: the calls the OmniVoice server makes, nothing more."""

import json
import os
import time

import numpy as _np

__version__ = "2.8.0+cpu"

# A flag file makes the next import fail once (and removes the flag), as a broken package
# would; the import after it works again.
_FAIL_ONCE = os.environ.get("QUENLA_STUB_TORCH_IMPORT_FAIL_ONCE")
if _FAIL_ONCE and os.path.exists(_FAIL_ONCE):
    os.remove(_FAIL_ONCE)
    raise ImportError("stub torch: the import failed once on purpose")


class dtype:
    def __init__(self, name, numpy_type):
        self.name = name
        self.numpy_type = numpy_type

    def __repr__(self):
        return "torch." + self.name

    __str__ = __repr__


float16 = dtype("float16", _np.float16)
float32 = dtype("float32", _np.float32)


def _log_call(record):
    path = os.environ.get("QUENLA_STUB_OMNIVOICE_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(record) + "\n")


class Tensor:
    """Holds a numpy array; detach() and cpu() hand back tensors as PyTorch does."""

    def __init__(self, array, device="cpu"):
        self._array = _np.asarray(array)
        self.device = device

    @property
    def dtype(self):
        return float16 if self._array.dtype == _np.float16 else float32

    @property
    def shape(self):
        return self._array.shape

    def detach(self):
        return Tensor(self._array, self.device)

    def cpu(self):
        return Tensor(self._array, "cpu")

    def numpy(self):
        if self.device != "cpu":
            raise TypeError(
                f"can't convert {self.device} device type tensor to numpy. "
                "Use Tensor.cpu() to copy the tensor to host memory first."
            )
        return self._array


def tensor(data, dtype=None, device="cpu"):
    array = _np.asarray(data, dtype=dtype.numpy_type if dtype is not None else None)
    return Tensor(array, device)


class _Backend:
    def __init__(self, variable, name):
        self._variable = variable
        self._name = name

    def is_available(self):
        return os.environ.get(self._variable) == "1"

    def empty_cache(self):
        _log_call({"call": "empty_cache", "device": self._name})


class _Backends:
    def __init__(self):
        self.mps = _Backend("QUENLA_STUB_TORCH_MPS", "mps")


backends = _Backends()
cuda = _Backend("QUENLA_STUB_TORCH_CUDA", "cuda")
mps = backends.mps


# What the Torch bridge's frame and model code use.

bfloat16 = dtype("bfloat16", _np.float32)


def _stub_log(record):
    path = os.environ.get("QUENLA_STUB_TORCH_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(record) + "\n")


def _stub_delay():
    delay = float(os.environ.get("QUENLA_STUB_TORCH_DELAY") or 0)
    if delay:
        time.sleep(delay)


def set_num_threads(count):
    _stub_log({"call": "set_num_threads", "count": count})


def manual_seed(seed):
    _stub_log({"call": "manual_seed", "seed": seed})


class device:
    def __init__(self, name):
        self.type = name

    def __repr__(self):
        return f"device(type='{self.type}')"


class no_grad:
    def __enter__(self):
        return self

    def __exit__(self, *_):
        return False


def from_numpy(array):
    return Tensor(array)
