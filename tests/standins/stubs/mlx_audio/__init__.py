"""Stub of mlx-audio: loads a stub model from the model-hub cache and logs every call."""
