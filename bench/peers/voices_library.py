#!/usr/bin/python3
"""Peer of `bench_voices_library --filter`: the same lower-case containment search over name,
description and tags (saved prompts: name and prompt), the designed/cloned split, the legacy
model's prompts only, and the two sorts (newest first; names lower-cased and composed, by code
point, and prompts in a natural order ignoring case), per keystroke of "warm narrator" under each
sort order. Prints the visible count of the last keystroke, then the median ms per keystroke.

    voices_library.py DATA RUNS
"""
import json
import re
import statistics
import sys
import time
import unicodedata

LEGACY = "qwen3-voice-design"


def natural_key(name):
    return [(0, int(part), "") if part.isdigit() else (1, 0, part) for part in re.split(r"(\d+)", name.casefold()) if part]


def evaluate(samples, prompts, text, order):
    query = text.strip().lower()
    designed, cloned = [], []
    for sample in samples:
        (designed if any(tag.lower() == "designed" for tag in sample["tags"]) else cloned).append(sample)

    def filtered(group):
        kept = [s for s in group if not query or query in s["name"].lower() or query in s["description"].lower()
                or any(query in tag.lower() for tag in s["tags"])]
        if order == "recent":
            kept.sort(key=lambda s: s["createdAt"], reverse=True)
        else:
            kept.sort(key=lambda s: unicodedata.normalize("NFC", s["name"].lower()))
        return kept

    designed, cloned = filtered(designed), filtered(cloned)
    legacy = [p for p in prompts if p["modelID"] == LEGACY
              and (not query or query in p["name"].lower() or query in p["prompt"].lower())]
    if order == "recent":
        legacy.sort(key=lambda p: p["createdAt"], reverse=True)
    else:
        legacy.sort(key=lambda p: natural_key(p["name"]))
    visible = 0
    if designed or legacy:
        visible += len(designed) + len(legacy)
    if cloned:
        visible += len(cloned)
    return visible


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        data = json.load(handle)
    runs = int(sys.argv[2])
    typed = "warm narrator"
    times = []
    visible = 0
    for _ in range(runs):
        for order in ("recent", "nameAsc"):
            for length in range(1, len(typed) + 1):
                start = time.perf_counter()
                visible = evaluate(data["samples"], data["prompts"], typed[:length], order)
                times.append((time.perf_counter() - start) * 1000)
    print("%d visible" % visible)
    times.sort()
    print("%.3f" % times[len(times) // 2])


if __name__ == "__main__":
    main()
