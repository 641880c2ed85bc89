#!/usr/bin/python3
"""One agent-mode server against one-off clients, in paired runs, against a running program.

  cli_automation.py agent CLIENT RUNS

starts "CLIENT mcp serve" once, then for each pair times a tools/call of quenla_status inside that
server (ours) and one "CLIENT status --json" less one "CLIENT --version" (the peer: the same
request without the client's own process start). Prints "ours peer" in milliseconds, one pair a
line, for peer_pairs.py --pairs-from.
"""
import json
import subprocess
import sys
import time


def timed(arguments):
    start = time.perf_counter()
    subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def agent(client, runs):
    server = subprocess.Popen([client, "mcp", "serve"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, bufsize=1)

    def ask(number, method, params):
        server.stdin.write(json.dumps({"jsonrpc": "2.0", "id": number, "method": method,
                                       "params": params}) + "\n")
        server.stdin.flush()
        reply = json.loads(server.stdout.readline())
        if reply.get("id") != number or "result" not in reply:
            sys.exit("unexpected reply: %r" % reply)
        return reply["result"]

    ask(0, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                          "clientInfo": {"name": "bench", "version": "1"}})
    # One warm-up of each side.
    ask(1, "tools/call", {"name": "quenla_status", "arguments": {}})
    timed([client, "status", "--json"])
    for number in range(2, runs + 2):
        start = time.perf_counter()
        result = ask(number, "tools/call", {"name": "quenla_status", "arguments": {}})
        ours = time.perf_counter() - start
        if result.get("isError"):
            sys.exit("quenla_status failed: %r" % result)
        peer = timed([client, "status", "--json"]) - timed([client, "--version"])
        print("%.3f %.3f" % (ours * 1000, max(peer, 1e-6) * 1000))
    server.stdin.close()
    server.wait(timeout=10)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "agent":
        agent(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
