# The peer of the timeline JSON benchmarks: Python's json module on the same bytes. "decode" times
# json.loads of the file; "encode" times json.dumps of what it read, written as the studio writes
# it (sorted keys, no spaces), so that both sides produce the same text. Prints the median
# milliseconds of 15 runs and the size (encode) or the number of clips (decode).
import json
import statistics
import sys
import time

mode, path = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
value = json.loads(text)
times = []
result = 0
for _ in range(15):
    start = time.perf_counter()
    if mode == "encode":
        result = len(json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
    else:
        result = len(json.loads(text)["clips"])
    times.append((time.perf_counter() - start) * 1000)
print("%.2f %d" % (statistics.median(times), result))
