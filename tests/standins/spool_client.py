#!/usr/bin/python3
"""A client of Quenla's automation spool written from its file contract alone.

  spool_client.py request COMMAND [--model ID] [--confirm] [--timeout S] [--name FILE]
      writes one request (hidden temporary, then renamed), polls its snapshot until the state is
      final and prints the final snapshot as one JSON line; exit 0 when succeeded, 1 otherwise,
      3 on timeout.
  spool_client.py drop COMMAND COUNT
      writes COUNT requests at once and prints their identifiers, one a line.
  spool_client.py wait ID... [--timeout S]
      polls the snapshots of the given identifiers until all are final; prints them as JSON lines.
  spool_client.py lock-state
      prints "held" or "free": whether some process holds the service lock (F_OFD_GETLK).
  spool_client.py hold-lock
      holds the service lock (lockf) until standard input closes; prints "holding" once it does.

The spool is $XDG_DATA_HOME/Quenla/Automation (default ~/.local/share/Quenla/Automation).
"""

import datetime
import fcntl
import json
import os
import struct
import sys
import time
import uuid

FINAL = {"succeeded", "failed", "cancelled"}


def root():
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local/share")
    return os.path.join(data, "Quenla", "Automation")


def write_atomically(path, record):
    folder, name = os.path.split(path)
    temporary = os.path.join(folder, "." + name + "." + str(uuid.uuid4()).upper() + ".tmp")
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as stream:
        json.dump(record, stream, sort_keys=True, indent=2)
        stream.write("\n")
    os.rename(temporary, path)


def make_request(command, model=None, confirm=False):
    request = {
        "schemaVersion": 1,
        "id": str(uuid.uuid4()).upper(),
        "createdAt": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "client": "cli",
        "clientRootPath": os.getcwd(),
        "command": command,
        "force": False,
    }
    if model is not None:
        request["modelID"] = model
    if confirm:
        request["confirmation"] = True
    return request


def drop(request, name=None):
    write_atomically(os.path.join(root(), "requests", name or request["id"] + ".json"), request)


def read_snapshot(identifier):
    try:
        with open(os.path.join(root(), "jobs", identifier + ".json"), encoding="utf-8") as stream:
            return json.load(stream)
    except (OSError, ValueError):
        return None


def wait(identifiers, timeout):
    deadline = time.monotonic() + timeout
    pending = list(identifiers)
    done = {}
    while pending and time.monotonic() < deadline:
        for identifier in list(pending):
            snapshot = read_snapshot(identifier)
            if snapshot and snapshot.get("state") in FINAL:
                done[identifier] = snapshot
                pending.remove(identifier)
        if pending:
            time.sleep(0.02)
    return done, pending


def lock_held():
    try:
        fd = os.open(os.path.join(root(), ".service.lock"), os.O_RDONLY)
    except OSError:
        return False
    try:
        # struct flock: short l_type, short l_whence, off_t l_start, off_t l_len, pid_t l_pid.
        probe = struct.pack("hhxxxxqqixxxx", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        answer = fcntl.fcntl(fd, fcntl.F_OFD_GETLK, probe)
        return struct.unpack("hhxxxxqqixxxx", answer)[0] != fcntl.F_UNLCK
    finally:
        os.close(fd)


def option(arguments, name, default=None):
    if name in arguments:
        index = arguments.index(name)
        value = arguments[index + 1]
        del arguments[index:index + 2]
        return value
    return default


def main(arguments):
    action = arguments.pop(0)
    timeout = float(option(arguments, "--timeout", "30"))
    if action == "request":
        model = option(arguments, "--model")
        name = option(arguments, "--name")
        confirm = "--confirm" in arguments
        request = make_request(arguments[0], model, confirm)
        drop(request, name)
        done, pending = wait([request["id"]], timeout)
        if pending:
            return 3
        snapshot = done[request["id"]]
        print(json.dumps(snapshot, sort_keys=True))
        return 0 if snapshot["state"] == "succeeded" else 1
    if action == "drop":
        requests = [make_request(arguments[0]) for _ in range(int(arguments[1]))]
        for request in requests:
            drop(request)
        for request in requests:
            print(request["id"])
        return 0
    if action == "wait":
        done, pending = wait(arguments, timeout)
        for identifier in arguments:
            if identifier in done:
                print(json.dumps(done[identifier], sort_keys=True))
        return 3 if pending else 0
    if action == "lock-state":
        print("held" if lock_held() else "free")
        return 0
    if action == "hold-lock":
        os.makedirs(root(), exist_ok=True)
        fd = os.open(os.path.join(root(), ".service.lock"), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.lockf(fd, fcntl.LOCK_EX)
        print("holding", flush=True)
        sys.stdin.read()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
