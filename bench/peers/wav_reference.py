#!/usr/bin/python3
"""Compares the 16-bit data of two WAV files made from the same raw float32 samples with the two
conversions each side states: truncation toward zero of x * 32767 in single precision (the
studio's file format, so ours should be off it nowhere) and sox's rounding when it does not
dither, which is off it nowhere only if sox really added no dither. sox converts twice: a 32-bit
float x to its 32-bit sample as x * 2^31 truncated toward zero and clipped, then that sample to
16 bits rounded half upward ((s + 2^15) >> 16, clipped at 32767). Plain rounding of x * 32768 to
nearest even differs from that on exact halves and, for samples below 2^-8, where the first step
truncates, so its count is printed beside. Prints one line."""
import sys

import numpy as np

raw_path, ours_path, peer_path = sys.argv[1:4]
samples = np.memmap(raw_path, dtype="<f4", mode="r")
ours = np.memmap(ours_path, dtype="<i2", mode="r", offset=44)
peer = np.memmap(peer_path, dtype="<i2", mode="r", offset=44)
if len(ours) != len(samples) or len(peer) != len(samples):
    print("WAV data: sample counts differ (raw %d, ours %d, peer %d)"
          % (len(samples), len(ours), len(peer)))
    sys.exit(0)
block = 1 << 22
ours_off_truncation = peer_off_rounding = peer_off_nearest = halves_off_nearest = 0
largest = 0
for start in range(0, len(samples), block):
    x = np.clip(np.asarray(samples[start:start + block]), np.float32(-1.0), np.float32(1.0))
    truncated = np.trunc(x * np.float32(32767.0)).astype(np.int32)
    wide = np.asarray(samples[start:start + block]).astype(np.float64)
    scaled = wide * 2147483648.0
    sample = np.clip(np.trunc(scaled), -2147483648, 2147483647)
    rounded = np.minimum(np.floor((sample + 32768.0) / 65536.0), 32767).astype(np.int32)
    nearest = np.clip(np.rint(wide * 32768.0), -32768, 32767).astype(np.int32)
    a = np.asarray(ours[start:start + block], dtype=np.int32)
    b = np.asarray(peer[start:start + block], dtype=np.int32)
    ours_off_truncation += int(np.count_nonzero(a != truncated))
    peer_off_rounding += int(np.count_nonzero(b != rounded))
    peer_off_nearest += int(np.count_nonzero(b != nearest))
    exact_half = np.abs(wide * 32768.0 - np.floor(wide * 32768.0) - 0.5) == 0
    halves_off_nearest += int(np.count_nonzero((b != nearest) & exact_half))
    largest = max(largest, int(np.max(np.abs(a - b))))
print("WAV data (%d samples): ours off the truncating reference (x * 32767 toward zero, the "
      "studio's format) in %d; sox -D off its rounding reference in %d (off rounding to nearest "
      "even in %d, %d of them exact halves); ours and sox differ by at most %d LSB"
      % (len(samples), ours_off_truncation, peer_off_rounding, peer_off_nearest,
         halves_off_nearest, largest))
