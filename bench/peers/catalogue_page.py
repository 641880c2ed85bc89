#!/usr/bin/python3
"""The peer of bench_catalogue_page --page-once: json.loads of the same page and the same
de-duplicating walk (the loaded list followed by the page, first copy of each id kept), timed
per round; prints the median milliseconds per page on its last line."""
import json
import statistics
import sys
import time

path, runs = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as page_file:
    page = page_file.read()
loaded = json.loads(page)["voices"]
times = []
for _ in range(runs):
    start = time.perf_counter()
    response = json.loads(page)
    seen, kept = set(), []
    for voice in loaded + response["voices"]:
        if voice["id"] not in seen:
            seen.add(voice["id"])
            kept.append(voice)
    times.append((time.perf_counter() - start) * 1000)
print("kept", len(kept))
print("%.4f ms" % statistics.median(times))
