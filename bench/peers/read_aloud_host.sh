#!/usr/bin/env bash
# The read-aloud host as a browser drives it, in paired runs.
# 1. A 5 MB spoken file through the host's framing and base64 (the stand-in client copies it; its
#    own start is taken off by a run with an empty file in the same pair) against base64 -w0 of
#    the same file (goal: at most twice base64 plus 50 ms), with the host's
#    peak memory (goal: at most 5 times the file plus 10 MiB).
# 2. "status" through the host, the real client and the running program against the client's
#    "status --json" alone (goal: at most 1.2 times the client plus 30 ms).
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
host="$build_dir/libexec/quenla/quenla-read-aloud-host"
[ -x "$host" ] && [ -x "$build_dir/bin/quenla" ] || { echo "build quenla first"; exit 1; }
work=$(mktemp -d)
program_pid=
holder_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null && wait "$program_pid" 2> /dev/null
    [ -n "$holder_pid" ] && kill "$holder_pid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
runs=${BENCH_PAIRS:-7}
source "$here/../peer_timing.sh"
source "$here/../peer_session.sh"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME/Quenla/Automation" "$XDG_CONFIG_HOME/Quenla" "$XDG_CACHE_HOME" "$work/run"
chmod 700 "$work/run"

# 1. A copied layout whose client is the stand-in, and a holder of the service lock.
layout="$work/layout"
mkdir -p "$layout/bin" "$layout/libexec/quenla"
printf '#!/bin/sh\nexit 0\n' > "$layout/bin/quenla"
chmod +x "$layout/bin/quenla"
cp "$host" "$layout/libexec/quenla/"
cp "$source_dir/tests/standins/fake-quenla" "$layout/libexec/quenla/quenla"
head -c 5000000 /dev/urandom > "$work/audio.m4a"
mkfifo "$work/hold"
/usr/bin/python3 "$source_dir/tests/standins/spool_client.py" hold-lock < "$work/hold" > "$work/held" &
holder_pid=$!
exec 9> "$work/hold"
for _ in $(seq 100); do grep -q holding "$work/held" 2> /dev/null && break; sleep 0.05; done
/usr/bin/python3 "$here/read_aloud_host.py" audio "$layout/libexec/quenla/quenla-read-aloud-host" \
    "$work/audio.m4a" "$runs" > "$work/audio-pairs"
grep -v '^peak' "$work/audio-pairs" |
    pairs --label "5 MB of audio through the host's framing and base64" \
        --peer-name "twice base64 -w0" --pairs-from - --measure wall:+50
peak=$(grep '^peak' "$work/audio-pairs" | awk '{print $2}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
goal=$(( 5 * 5000000 / 1024 + 10240 ))
echo "host peak memory: $peak KiB (goal <= $goal KiB: $([ "$peak" -le "$goal" ] && echo met || echo NOT met))"
exec 9>&-
wait "$holder_pid" 2> /dev/null || true
holder_pid=

# 2. The real program, set-up done and automation on, and the real client beside the host.
start_serving_program "$build_dir" "$source_dir"
/usr/bin/python3 "$here/read_aloud_host.py" status "$host" "$build_dir/libexec/quenla/quenla" "$runs" |
    pairs --label "status through the host, the client and the program" \
        --peer-name "1.2 times quenla status --json" --pairs-from - --measure wall:+30
