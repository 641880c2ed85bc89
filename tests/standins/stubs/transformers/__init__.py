"""Stand-in for transformers: just enough for the Spark loader to build its model."""

__version__ = "4.57.3"


class _Loaded:
    def __init__(self, path):
        self.path = path

    def to(self, device):
        return self

    def eval(self):
        return self


class AutoTokenizer(_Loaded):
    @classmethod
    def from_pretrained(cls, path, **_):
        return cls(path)


class AutoModelForCausalLM(_Loaded):
    @classmethod
    def from_pretrained(cls, path, **_):
        return cls(path)


class LogitsProcessorList(list):
    pass


class DynamicCache:
    def __init__(self, config=None):
        self.config = config
