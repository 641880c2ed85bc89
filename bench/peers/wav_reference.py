#!/usr/bin/python3
"""Compares the 16-bit data of two WAV files made from the same raw float32 samples with the two
usual conversions: truncation toward zero of x * 32767 in single precision (the studio's file
format, so ours should be off it nowhere) and rounding of x * 32768 to nearest, clipped (what sox
writes when it does not dither). Prints one line."""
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
ours_off_truncation = peer_off_rounding = ours_off_rounding = 0
largest = 0
for start in range(0, len(samples), block):
    x = np.clip(np.asarray(samples[start:start + block]), np.float32(-1.0), np.float32(1.0))
    truncated = np.trunc(x * np.float32(32767.0)).astype(np.int32)
    wide = x.astype(np.float64)
    rounded = np.clip(np.rint(wide * 32768.0), -32768, 32767).astype(np.int32)
    a = np.asarray(ours[start:start + block], dtype=np.int32)
    b = np.asarray(peer[start:start + block], dtype=np.int32)
    ours_off_truncation += int(np.count_nonzero(a != truncated))
    ours_off_rounding += int(np.count_nonzero(a != rounded))
    peer_off_rounding += int(np.count_nonzero(b != rounded))
    largest = max(largest, int(np.max(np.abs(a - b))))
print("WAV data (%d samples): ours off the truncating reference in %d, sox -D off the rounding "
      "reference in %d; ours and sox differ by at most %d LSB (ours off rounding in %d: the "
      "file format truncates)" % (len(samples), ours_off_truncation, peer_off_rounding, largest,
                                  ours_off_rounding))
