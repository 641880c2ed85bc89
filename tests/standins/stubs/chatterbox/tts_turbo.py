from chatterbox import StubModel


class ChatterboxTurboTTS(StubModel):
    @classmethod
    def from_local(cls, path, device):
        return cls("turbo", path, device)
