"""Stand-in for torchaudio: present and importable, nothing more is used."""

__version__ = "2.8.0+cpu"
