#!/usr/bin/python3
"""Starts a window program, waits until it logs "first frame after N ms" on its standard error,
ends it, and prints the milliseconds from the start of the process to that line (the whole
process: loading its libraries included) on the last line of its output.

With --gui-cpu it waits on after the first frame until the window's thread has settled (its CPU
time grew by under 2 ms in half a second), and prints instead the CPU milliseconds that thread
spent from the start: the work a start-up leaves on the window's thread, shown or not, which the
machine's load moves far less than a wall time.

    first_frame.py [--timeout SECONDS] [--gui-cpu] COMMAND ARGUMENT...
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
gui_cpu = False
while arguments[:1] in (["--timeout"], ["--gui-cpu"]):
    if arguments[0] == "--timeout":
        timeout = float(arguments[1])
        arguments = arguments[2:]
    else:
        gui_cpu = True
        arguments = arguments[1:]


def main_thread_cpu_ms(pid):
    # The first field of schedstat: nanoseconds on a processor.
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as stat:
        return int(stat.read().split()[0]) / 1e6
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
settled = None
if found is not None and gui_cpu:
    last = main_thread_cpu_ms(process.pid)
    while time.perf_counter() - start < timeout:
        time.sleep(0.5)
        now = main_thread_cpu_ms(process.pid)
        if now - last < 2.0:
            settled = now
            break
        last = now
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
if gui_cpu:
    if settled is None:
        sys.exit("the window's thread of %s did not settle" % arguments[0])
    print("first frame %.1f ms\n%.1f ms" % (elapsed, settled))
else:
    print("in-process %s ms\n%.1f ms" % (found.group(1).decode(), elapsed))
