import os

from mlx_audio.utils import StubModel


class _SpeechModel(StubModel):
    def __init__(self, model_dir):
        os.environ.setdefault("QUENLA_STUB_MLX_RATE", "44100")
        super().__init__(os.path.basename(os.path.dirname(os.path.dirname(model_dir))), model_dir)

    def generate(self, text, **kwargs):
        results = list(self._results("generate", text, kwargs))
        return results[0]


def load(model_dir):
    return _SpeechModel(model_dir)
