#!/usr/bin/python3
"""The read-aloud host driven as a browser drives it, paired with a peer in alternation.

  read_aloud_host.py audio HOST FILE RUNS
      speak through HOST (whose client is the stand-in, set to copy FILE), less the same with
      an empty file, against base64 -w0 of FILE; prints one pair a line, "host twice-base64" in
      milliseconds, then "peak KiB" lines of the host's peak memory.
  read_aloud_host.py status HOST CLIENT RUNS
      status through HOST (the real client and a running program) against CLIENT status --json;
      prints one pair a line, "host 1.2-times-client" in milliseconds.
"""

import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time


def frame(request):
    body = json.dumps(request).encode()
    return struct.pack("<I", len(body)) + body


def through_host(host, request, peaks=None):
    """Milliseconds from the host's start to its end after all replies to `request`."""
    command = [host, "chrome-extension://bench/"]
    measured = None
    if peaks is not None:
        measured = tempfile.NamedTemporaryFile(delete=False).name
        command = ["/usr/bin/time", "-f", "%M", "-o", measured] + command
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               cwd=os.path.dirname(host))
    process.stdin.write(frame(request))
    process.stdin.flush()
    parts = None
    got = 0
    while parts is None or got < parts:
        header = process.stdout.read(4)
        if len(header) < 4:
            sys.exit("the host ended before its replies")
        body = process.stdout.read(struct.unpack("<I", header)[0])
        # What the browser does with the audio is not the host's time: only the few fields
        # after it are read.
        opening = b'{"audio":"'
        tail = body[body.index(b'"', len(opening)):] if body.startswith(opening) else body
        if b'"ok":true' not in tail:
            sys.exit("the host failed: %s" % body[:300])
        found = re.search(rb'"parts":(\d+)', tail)
        parts = int(found.group(1)) if found else 1
        got += 1
    process.stdin.close()
    process.wait()
    elapsed = (time.perf_counter() - start) * 1000
    if measured:
        with open(measured) as stream:
            peaks.append(int(stream.read().split()[-1]))
        os.unlink(measured)
    return elapsed


def framed(host, request):
    """Milliseconds of the host answering `request` alone, its replies to the null device."""
    with tempfile.TemporaryFile() as input:
        input.write(frame(request))
        input.seek(0)
        start = time.perf_counter()
        subprocess.run([host, "chrome-extension://bench/"], stdin=input,
                       stdout=subprocess.DEVNULL, cwd=os.path.dirname(host), check=True)
        return (time.perf_counter() - start) * 1000


def alone(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def client(host, config):
    with open(os.path.join(os.path.dirname(host), "fake-quenla.json"), "w") as stream:
        json.dump(config, stream)


def main():
    mode, host, other, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    empty = other + ".empty"
    if mode == "audio":
        open(empty, "wb").close()
    peaks = []
    for run in range(runs + 1):
        if mode == "audio":
            # The stand-in client's own start and copy are taken off: its run with an empty
            # file in the same pair.
            # The host writes to the null device: how fast a browser takes the frames is not the
            # host's time. With its input at an end after the request, the host ends once it has
            # written the replies.
            client(host, {"generate": {"audioFrom": empty}})
            start_up = framed(host, {"id": run, "cmd": "speak", "text": "Bench"})
            client(host, {"generate": {"audioFrom": other}})
            ours = framed(host, {"id": run, "cmd": "speak", "text": "Bench"}) - start_up
            peer = 2 * alone(["base64", "-w0", other])
            # Memory in a run of its own: the measuring parent slows the host down.
            through_host(host, {"id": run, "cmd": "speak", "text": "Bench"}, peaks)
        else:
            ours = through_host(host, {"id": run, "cmd": "status"})
            peer = 1.2 * alone([other, "status", "--json"])
        if run > 0:  # the first pair warms the caches
            print("%.1f %.1f" % (ours, peer), flush=True)
    for peak in peaks[1:]:
        print("peak %d" % peak)


main()
