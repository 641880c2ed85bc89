#!/usr/bin/python3
"""Writes a History folder of N recordings: the compact index "history.json" and, per recording, a
16-bit WAV (short unless asked otherwise), its text file and its sidecar, as the app keeps them (so
a load has nothing to repair)."""
import json
import os
import random
import struct
import sys
import uuid
from datetime import datetime, timedelta, timezone

REFERENCE = datetime(2001, 1, 1, tzinfo=timezone.utc)
WORDS = ("the quick brown fox jumps over a lazy dog near river bank while morning light "
         "falls softly on hills and town people wake slowly coffee bread music story "
         "narrator voice café naïve résumé").split()
MODELS = ["Kokoro", "Chatterbox", "Breeze", "Qwen3 TTS", "Fish Audio S2 Pro", "OmniVoice"]
VOICES = ["Heart", "Bella", "Warm Narrator", "Sage", "Echo", "Nova", "Onyx"]


def wav_bytes(frames, rate=24000, noise=False):
    # Noise costs an encoder what speech does; silence costs it next to nothing.
    data = os.urandom(2 * frames) if noise else b"\x00\x00" * frames
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    return header + data


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    # An optional third argument: the length of every recording's audio in seconds (default: 10 ms).
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else None
    # An optional fourth, "noise": the audio is white noise rather than silence.
    noise = len(sys.argv) > 4 and sys.argv[4] == "noise"
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    now = datetime.now(timezone.utc)
    entries = []
    wav = wav_bytes(int(seconds * 24000) if seconds else 240, noise=noise)
    for i in range(count):
        rid = str(uuid.UUID(int=rng.getrandbits(128))).upper()
        created = now - timedelta(minutes=7 * i)
        text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(8, 60))).capitalize() + "."
        name = "quenla_%s_%s.wav" % (created.astimezone().strftime("%Y%m%d_%H%M%S"),
                                     rid[:8].lower())
        entry = {
            "id": rid, "text": text, "modelID": "kokoro", "modelName": rng.choice(MODELS),
            "voiceID": "af_heart", "voiceLabel": rng.choice(VOICES),
            "createdAt": (created - REFERENCE).total_seconds(),
            "durationSeconds": seconds if seconds else round(rng.uniform(1, 240), 3),
            "generationTimeSeconds": round(rng.uniform(0.2, 30), 3),
            "sampleRate": 24000, "audioFilename": name,
        }
        entries.append(entry)
        base = os.path.join(folder, name[:-4])
        with open(base + ".wav", "wb") as f:
            f.write(wav)
        with open(base + ".txt", "w", encoding="utf-8") as f:
            f.write(text)
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump(dict(entry, schemaVersion=1, textFilename=os.path.basename(base) + ".txt"),
                      f, indent=2, ensure_ascii=False)
    with open(os.path.join(folder, "history.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f, separators=(",", ":"), ensure_ascii=False)


if __name__ == "__main__":
    main()
