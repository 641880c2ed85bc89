from chatterbox import StubModel


class ChatterboxMultilingualTTS(StubModel):
    @classmethod
    def from_local(cls, path, device):
        return cls("multilingual", path, device)
