# The peer of reading script bodies: a Python re tokenizer of the same markup (speaker pills, expression
# tags, pronunciation hints) plus a split into segments at pills. Prints the median milliseconds of
# 15 runs over the body file and the number of segments.
import re
import statistics
import sys
import time

TOKEN = re.compile(
    r"<<speaker:([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})>>"
    r"|\[([\w \-]{1,39})\]"
    r"|\(\(([^|]*?)\|(.*?)\)\)",
    re.S,
)


def segment(body):
    segments = []
    speaker = None
    display = []
    spoken = []

    def close():
        text = "".join(display).strip()
        if text:
            segments.append((speaker, text, "".join(spoken).strip()))
        display.clear()
        spoken.clear()

    at = 0
    for match in TOKEN.finditer(body):
        plain = body[at:match.start()]
        display.append(plain)
        spoken.append(plain)
        if match.group(1):
            close()
            speaker = match.group(1).upper()
        elif match.group(2) is not None:
            display.append("[" + match.group(2) + "]")
            spoken.append("[" + match.group(2) + "]")
        else:
            display.append(match.group(3).strip())
            spoken.append(match.group(4).strip())
        at = match.end()
    display.append(body[at:])
    spoken.append(body[at:])
    close()
    return segments


body = open(sys.argv[1], encoding="utf-8").read()
times = []
count = 0
for _ in range(15):
    start = time.perf_counter()
    count = len(segment(body))
    times.append((time.perf_counter() - start) * 1000)
print("%.2f %d" % (statistics.median(times), count))
