#!/usr/bin/python3
"""Reads job snapshot files as a client of the spool would, with nothing of the application:
exits 0 when every file named is a well-formed snapshot, else prints what is wrong and exits 1."""

import json
import math
import re
import sys

UUID = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
DATE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")
COMMANDS = {"status", "models", "voices", "generate", "batch", "installModel", "removeModel",
            "setDefaultModel"}
STATES = {"running", "succeeded", "failed", "cancelled"}


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def check_members(record, required, optional, where):
    problems = []
    for key, kind in required.items():
        if key not in record:
            problems.append(f"{where}: {key} is missing")
        elif not kind(record[key]):
            problems.append(f"{where}: {key} has the wrong kind: {record[key]!r}")
    for key, kind in optional.items():
        if key in record and not kind(record[key]):
            problems.append(f"{where}: {key} has the wrong kind: {record[key]!r}")
    for key, value in record.items():
        if value is None:
            problems.append(f"{where}: {key} is written as null")
    return problems


def text(value):
    return isinstance(value, str)


def flag(value):
    return isinstance(value, bool)


def texts(value):
    return isinstance(value, list) and all(isinstance(item, str) for item in value)


def check(path):
    with open(path, "rb") as stream:
        raw = stream.read()
    if not raw.endswith(b"\n") or b"\\/" in raw:
        return [f"{path}: not written by the spool's encoder"]
    snapshot = json.loads(raw.decode("utf-8"))
    problems = check_members(snapshot, {
        "schemaVersion": lambda v: v == 1,
        "id": lambda v: text(v) and UUID.match(v),
        "requestID": lambda v: text(v) and UUID.match(v),
        "command": lambda v: v in COMMANDS,
        "state": lambda v: v in STATES,
        "progress": lambda v: number(v) and 0 <= v <= 1,
        "message": text,
        "createdAt": lambda v: text(v) and DATE.match(v),
        "updatedAt": lambda v: text(v) and DATE.match(v),
        "artifacts": lambda v: isinstance(v, list),
    }, {
        "status": lambda v: isinstance(v, dict),
        "models": lambda v: isinstance(v, list),
        "voices": lambda v: isinstance(v, list),
        "error": text,
    }, path)
    if snapshot.get("id") != snapshot.get("requestID"):
        problems.append(f"{path}: id and requestID differ")
    if snapshot.get("state") == "failed" and "error" not in snapshot:
        problems.append(f"{path}: a failed job without error")
    if snapshot.get("state") in ("succeeded", "cancelled") and "error" in snapshot:
        problems.append(f"{path}: error in a {snapshot['state']} job")
    if "status" in snapshot:
        problems += check_members(snapshot["status"], {
            "appRunning": flag, "setupComplete": flag, "automationEnabled": flag,
            "defaultModelID": text, "appVersion": text}, {}, f"{path} status")
    for index, model in enumerate(snapshot.get("models", [])):
        problems += check_members(model, {
            "id": text, "name": text, "description": text, "installationState": lambda v: v in {
                "bundled", "notInstalled", "installed", "installing", "removing", "failed"},
            "languages": texts, "capabilities": texts}, {
            "isDefault": flag, "estimatedDownloadBytes": lambda v: isinstance(v, int),
            "installProgress": lambda v: number(v) and 0 <= v <= 1, "installMessage": text},
            f"{path} models[{index}]")
    for index, voice in enumerate(snapshot.get("voices", [])):
        problems += check_members(voice, {
            "id": text, "name": text, "description": text, "gender": text,
            "kind": lambda v: v in {"preset", "reference-profile"}}, {"language": text},
            f"{path} voices[{index}]")
    for index, artifact in enumerate(snapshot.get("artifacts", [])):
        problems += check_members(artifact, {
            "path": text, "modelID": text, "modelName": text, "voice": text,
            "durationSeconds": number}, {"itemID": text}, f"{path} artifacts[{index}]")
    return problems


def main():
    problems = []
    for path in sys.argv[1:]:
        try:
            problems += check(path)
        except (OSError, ValueError) as error:
            problems.append(f"{path}: {error}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
