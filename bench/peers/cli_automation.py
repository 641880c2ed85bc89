#!/usr/bin/python3
"""One agent-mode server against its peers, in paired runs, against a running program.

  cli_automation.py agent CLIENT RUNS
  cli_automation.py agent-generate CLIENT RUNS

starts "CLIENT mcp serve" once in the current folder, then for each pair times one tool call
inside that server (ours) and its peer:
  agent           a quenla_status call against one "CLIENT status --json" less one "CLIENT
                  --version" (the same request without the client's own process start);
  agent-generate  a quenla_generate call of "Hello" into a WAV file against "espeak-ng -w" of the
                  same text.
Prints "ours peer" in milliseconds, one pair a line, for peer_pairs.py --pairs-from.
"""
import json
import subprocess
import sys
import time


def timed(arguments):
    start = time.perf_counter()
    subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def agent(client, runs, generate=False):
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
    if generate:
        call = {"name": "quenla_generate",
                "arguments": {"text": "Hello", "output_path": "agent-hello.wav", "force": True}}

        def peer():
            return timed(["espeak-ng", "-v", "en-us", "-w", "peer-hello.wav", "Hello"])
    else:
        call = {"name": "quenla_status", "arguments": {}}

        def peer():
            return timed([client, "status", "--json"]) - timed([client, "--version"])
    # One warm-up of each side.
    ask(1, "tools/call", call)
    peer()
    for number in range(2, runs + 2):
        start = time.perf_counter()
        result = ask(number, "tools/call", call)
        ours = time.perf_counter() - start
        if result.get("isError"):
            sys.exit("%s failed: %r" % (call["name"], result))
        print("%.3f %.3f" % (ours * 1000, max(peer(), 1e-6) * 1000))
    server.stdin.close()
    server.wait(timeout=10)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] in ("agent", "agent-generate"):
        agent(sys.argv[2], int(sys.argv[3]), sys.argv[1] == "agent-generate")
    else:
        sys.exit(__doc__)
