#!/usr/bin/python3
"""Starts a window program, waits until it logs "first frame after N ms" on its standard error,
ends it, and prints the milliseconds from the start of the process to that line (the whole
process: loading its libraries included) on the last line of its output.

    first_frame.py [--timeout SECONDS] COMMAND ARGUMENT...
"""
import os
import re
import selectors
import signal
import subprocess
import sys
import time

arguments = sys.argv[1:]
timeout = 30.0
if arguments[:1] == ["--timeout"]:
    timeout = float(arguments[1])
    arguments = arguments[2:]
pattern = re.compile(rb"first frame after (\d+) ms")
start = time.perf_counter()
process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           start_new_session=True)
selector = selectors.DefaultSelector()
selector.register(process.stderr, selectors.EVENT_READ)
buffer = b""
found = None
while found is None and time.perf_counter() - start < timeout:
    if not selector.select(timeout=0.5):
        if process.poll() is not None:
            break
        continue
    chunk = os.read(process.stderr.fileno(), 65536)
    if not chunk:
        break
    buffer += chunk
    found = pattern.search(buffer)
elapsed = (time.perf_counter() - start) * 1000
# Asked to quit as a desktop session would, so that it leaves no lock behind for the next run.
for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
    try:
        os.killpg(process.pid, sig)
        process.wait(timeout=wait)
        break
    except ProcessLookupError:
        break
    except subprocess.TimeoutExpired:
        continue
if found is None:
    sys.exit("no first frame from %s: %s" % (arguments[0], buffer.decode("utf-8", "replace")[-400:]))
print("in-process %s ms\n%.1f ms" % (found.group(1).decode(), elapsed))
