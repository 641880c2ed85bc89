#!/usr/bin/python3
"""Runs the product's command and the peer's command in alternation, one pair after another, and
prints for each measure the two medians and the median, smallest and largest of the per-pair
ratios (product / peer) beside the goal.

Each side is a shell command line (run by /bin/sh, so a pipeline or `a && b` is one side). The
measures of one run are taken from the kernel: wall time, CPU time (user + system of the whole
process tree) and peak resident memory. With --reported, the product and the peer each print the
milliseconds of the work they timed themselves on the last line of their standard output, and
that figure is the "reported" measure; process start-up is then left out on both sides. With
--ours-empty and --peer-empty (each side's command on an empty or tiny input), every pair also
runs those, and "work-wall" / "work-cpu" are each side's time less its own start-up in the same
pair: for a peer that is a short-lived program beside work that the product does inside a process
already running.

    peer_pairs.py --label "import valgrind manual" --runs 7 \
        --ours "prog --import-once m.pdf" --peer "pdftotext m.pdf -" \
        --measure wall:1.30 --measure cpu:1.30

Where the pairs are run elsewhere (inside a benchmark program, or by a script that must set
something up around each run), --pairs-from FILE ("-" for standard input) reads one pair a line,
"ours peer" in milliseconds, and prints them in the same form under the one measure given.

A goal is a ratio ("1.30": the median ratio at most 1.30) or, written with a sign, a difference
("+100": ours at most 100 ms more than the peer, as the median of the per-pair differences).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command, reported):
    start = time.perf_counter()
    process = subprocess.Popen(["/bin/sh", "-c", command], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("command failed (exit %d): %s" % (code, command))
    result = {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak": usage.ru_maxrss}
    if reported:
        lines = output.decode("utf-8", "replace").strip().splitlines()
        try:
            result["reported"] = float(lines[-1].split()[0]) / 1000.0
        except (IndexError, ValueError):
            sys.exit("no timing on the last line of: %s" % command)
    return result


def describe(name, value):
    if name == "peak":
        return "%d KiB" % value
    return "%.1f ms" % (value * 1000) if value < 1 else "%.3f s" % value


UNITS = {"wall": "wall", "cpu": "CPU", "peak": "peak memory", "reported": "timed in-process",
         "work-wall": "wall less start-up", "work-cpu": "CPU less start-up",
         "timed": "time of the work"}


def run_side(command, empty, reported):
    result = run_once(command, reported)
    if empty:
        baseline = run_once(empty, reported)
        for name in ("wall", "cpu"):
            # Floored at a microsecond: a ratio needs a positive figure on both sides.
            result["work-" + name] = max(result[name] - baseline[name], 1e-6)
    return result


def read_pairs(path, name):
    source = sys.stdin if path == "-" else open(path, encoding="utf-8")
    pairs = []
    for line in source:
        fields = line.split()
        if not fields:
            continue
        try:
            ours, peer = float(fields[0]) / 1000.0, float(fields[1]) / 1000.0
        except (IndexError, ValueError):
            sys.exit("not a pair of milliseconds: %r" % line)
        pairs.append(({name: ours}, {name: peer}))
    if not pairs:
        sys.exit("no pairs in %s" % path)
    return pairs


def report(label, peer_name, measures, pairs):
    print("%s (%d paired runs):" % (label, len(pairs)))
    for name, goal in measures:
        ours = statistics.median(pair[0][name] for pair in pairs)
        peer = statistics.median(pair[1][name] for pair in pairs)
        line = "  %-19s ours %s, %s %s, " % (UNITS[name], describe(name, ours), peer_name,
                                            describe(name, peer))
        if goal and goal[0] in "+-":
            # A goal in milliseconds beyond the peer's figure, judged on the per-pair differences.
            differences = sorted(pair[0][name] - pair[1][name] for pair in pairs)
            difference = statistics.median(differences)
            line += "difference %+.1f ms (min %+.1f, max %+.1f)" % (
                difference * 1000, differences[0] * 1000, differences[-1] * 1000)
            met = difference * 1000 <= float(goal)
            line += " (goal <= %s ms: %s)" % (goal, "met" if met else "NOT met")
        else:
            ratios = sorted(pair[0][name] / max(pair[1][name], 1e-9) for pair in pairs)
            ratio = statistics.median(ratios)
            line += "ratio %.2f (min %.2f, max %.2f)" % (ratio, ratios[0], ratios[-1])
            if goal:
                met = ratio <= float(goal)
                line += " (goal <= %s: %s)" % (goal, "met" if met else "NOT met")
        print(line)
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--label", required=True)
    parser.add_argument("--ours", default="")
    parser.add_argument("--peer", default="")
    parser.add_argument("--pairs-from", default="",
                        help='a file of "ours peer" lines in milliseconds, or - for standard input')
    parser.add_argument("--peer-name", default="peer")
    parser.add_argument("--ours-empty", default="")
    parser.add_argument("--peer-empty", default="")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_PAIRS", "7")))
    parser.add_argument("--warm-up", type=int, default=1)
    parser.add_argument("--measure", action="append", default=[],
                        help="name:goal (name is wall, cpu, peak, reported, work-wall or work-cpu; "
                             "goal a ratio, or +ms for a difference)")
    arguments = parser.parse_args()
    measures = [(entry.split(":", 1) + [""])[:2] for entry in arguments.measure] or [["wall", ""]]
    for name, _ in measures:
        if name not in UNITS or (name == "timed" and not arguments.pairs_from):
            parser.error("no measure %r here" % name)
    if arguments.pairs_from:
        if len(measures) != 1:
            parser.error("--pairs-from takes exactly one measure")
        report(arguments.label, arguments.peer_name, measures,
               read_pairs(arguments.pairs_from, measures[0][0]))
        return
    if not (arguments.ours and arguments.peer):
        parser.error("--ours and --peer are needed unless --pairs-from is given")
    reported = any(name == "reported" for name, _ in measures)
    if any(name.startswith("work-") for name, _ in measures) and not (
            arguments.ours_empty and arguments.peer_empty):
        parser.error("the work-wall and work-cpu measures need --ours-empty and --peer-empty")

    def ours_side():
        return run_side(arguments.ours, arguments.ours_empty, reported)

    def peer_side():
        return run_side(arguments.peer, arguments.peer_empty, reported)

    for _ in range(arguments.warm_up):
        ours_side()
        peer_side()
    pairs = []
    for index in range(arguments.runs):
        # Alternate which side goes first, so neither always meets a warmer cache.
        if index % 2 == 0:
            ours = ours_side()
            peer = peer_side()
        else:
            peer = peer_side()
            ours = ours_side()
        pairs.append((ours, peer))

    report(arguments.label, arguments.peer_name, measures, pairs)


if __name__ == "__main__":
    main()
