# The peer of one search keystroke on the projects home: the searched texts (one a line, as the
# home builds them) are read once; the timed loop tests the query's terms on every text, as plain
# substrings. Prints the median milliseconds of 31 runs and the number of matches.
import statistics
import sys
import time

texts = open(sys.argv[1], encoding="utf-8").read().splitlines()
terms = "episode 4".lower().split()
times = []
matches = 0
for _ in range(31):
    start = time.perf_counter()
    matches = sum(1 for text in texts if all(term in text for term in terms))
    times.append((time.perf_counter() - start) * 1000)
print(f"{statistics.median(times):.3f} {matches}")
