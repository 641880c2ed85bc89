"""Stand-in for librosa: present and importable, nothing more is used."""

__version__ = "0.11.0"
