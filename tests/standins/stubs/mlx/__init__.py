"""Stub of the MLX array framework: arrays are numpy arrays; the GPU cache calls are logged."""
