"""Stub of scipy: the MLX-audio runtime check imports it; nothing here calls into it."""

__version__ = "1.13.1"
