#!/usr/bin/python3
"""The peer of the history load: reads the index with json.load and builds one record per entry
(its id parsed as a UUID, its date from the reference-date seconds, the audio file name checked
against one listing of the folder), as the studio's store does, and prints the milliseconds of
that work on the last line."""
import json
import os
import sys
import time
import uuid
from dataclasses import dataclass
from datetime import datetime, timedelta, timezone

REFERENCE = datetime(2001, 1, 1, tzinfo=timezone.utc)


@dataclass
class Record:
    id: uuid.UUID
    text: str
    model_id: str
    model_name: str
    voice_id: str
    voice_label: str
    created_at: datetime
    duration_seconds: float
    generation_time_seconds: float
    sample_rate: int
    audio_filename: str


def load(folder):
    names = set(os.listdir(folder))
    with open(os.path.join(folder, "history.json"), encoding="utf-8") as index:
        entries = json.load(index)
    records = []
    for entry in entries:
        name = entry["audioFilename"]
        if "/" in name or name in ("", ".", "..") or name not in names:
            continue
        records.append(Record(
            uuid.UUID(entry["id"]), entry["text"], entry.get("modelID", "kokoro"),
            entry.get("modelName", "Kokoro"), entry.get("voiceID", "af_bella"),
            entry.get("voiceLabel", "Voice"),
            REFERENCE + timedelta(seconds=entry["createdAt"]),
            float(entry.get("durationSeconds", 0.0)),
            float(entry.get("generationTimeSeconds", 0.0)), int(entry.get("sampleRate", 24000)),
            name))
    return records


start = time.perf_counter()
records = load(sys.argv[1])
elapsed = (time.perf_counter() - start) * 1000
print("%d records\n%.3f ms" % (len(records), elapsed))
