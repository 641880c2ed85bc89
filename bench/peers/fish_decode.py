#!/usr/bin/python3
"""Peer of `bench_bridges_fish --decode`: the same chunk walk of an s2 reply WAV read into memory
beforehand, PCM16 / 32768 or float32, channels averaged, then the same linear-interpolation
speed change, with numpy. Prints the sample count, then the median ms of RUNS.

    fish_decode.py FILE SPEED RUNS
"""
import statistics
import struct
import sys
import time

import numpy as np


def samples_from_wav(data):
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("invalid audio")
    fmt = None
    body = None
    offset = 12
    size = len(data)
    while size - offset >= 8:
        chunk, length = struct.unpack_from("<4sI", data, offset)
        start = offset + 8
        end = min(start + length, size)
        if chunk == b"fmt " and length >= 16:
            if end - start < 16:
                raise ValueError("unsupported")
            tag, channels = struct.unpack_from("<HH", data, start)
            bits = struct.unpack_from("<H", data, start + 14)[0]
            fmt = (tag, channels, bits)
        elif chunk == b"data":
            body = (start, end)
        following = start + length + (length % 2)
        if following >= size:
            break
        offset = following
    if fmt is None or body is None or fmt[1] == 0:
        raise ValueError("no format")
    tag, channels, bits = fmt
    raw = memoryview(data)[body[0]:body[1]]
    if tag in (1, 0xFFFE) and bits == 16:
        interleaved = np.frombuffer(raw[: len(raw) // 2 * 2], dtype="<i2").astype(np.float32) / np.float32(32768.0)
    elif tag == 3 and bits == 32:
        interleaved = np.frombuffer(raw[: len(raw) // 4 * 4], dtype="<f4")
    else:
        raise ValueError("unsupported")
    if channels == 1:
        return interleaved
    frames = len(interleaved) // channels
    return interleaved[: frames * channels].reshape(frames, channels).sum(axis=1, dtype=np.float32) / np.float32(channels)


def adjust_speed(samples, speed):
    if not speed > 0 or abs(speed - 1.0) <= 0.000001 or len(samples) < 2:
        return samples
    n = float(int(len(samples) / speed))
    length = int(max(1.0, n))
    last = len(samples) - 1
    step = last / (length - 1) if n >= 2 else 0.0
    positions = step * np.arange(length, dtype=np.float64)
    lower = positions.astype(np.int64)
    upper = np.minimum(lower + 1, last)
    t = (positions - lower).astype(np.float32)
    return (np.float32(1.0) - t) * samples[lower] + t * samples[upper]


def main():
    path, speed, runs = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as handle:
        data = handle.read()
    times = []
    count = 0
    for _ in range(runs):
        start = time.perf_counter()
        samples = adjust_speed(samples_from_wav(data), speed)
        times.append((time.perf_counter() - start) * 1000)
        count = len(samples)
    print("%d samples" % count)
    print("%.2f" % statistics.median(times))


if __name__ == "__main__":
    main()
