"""Stand-in for the Spark-TTS source tree's audio tokenizer."""


class _Part:
    def eval(self):
        return self


class BiCodecTokenizer:
    def __init__(self, folder, device=None):
        self.folder = folder
        self.device = device
        self.model = _Part()
        self.feature_extractor = _Part()
