#!/usr/bin/env bash
# Whole-process figures of a bridge's start against peers doing the same work, medians:
# - start-to-ready against the listener stand-in that binds 1.2 s after its launch: the time from
#   its bind to "ready", against a shell loop `until curl -sf …/health; do sleep 0.5; done`
#   (goal: at most the loop's plus 0.1 s);
# - preparing a ready Torch runtime (marker and cold probe) against a direct
#   `venv/bin/python -I -c <probe>` on the same environment (goal: at most 1.5 times).
set -euo pipefail
build_dir=${1:-build}
program="$(cd "$build_dir" && pwd)/bin/bench_bridges_start"
[ -x "$program" ] || { echo "build bench_bridges_start first"; exit 1; }
here=$(cd "$(dirname "$0")/../.." && pwd)
standins="$here/tests/standins"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

source "$(dirname "$0")/../peer_timing.sh"
peer_ready() { # the peer: a shell loop polling the stand-in's health; prints ms from bind to ready
    local port listener ready
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    rm -f "$work/bind.log"
    /usr/bin/python3 "$standins/listener.py" --http --port "$port" --bind-delay 1.2 --bind-log "$work/bind.log" > /dev/null 2>&1 &
    listener=$!
    until curl -sf "http://127.0.0.1:$port/health" > /dev/null; do sleep 0.5; done
    ready=$(date +%s.%N)
    awk -v r="$ready" -v b="$(cat "$work/bind.log")" 'BEGIN { printf "%.0f\n", (r - b) * 1000 }'
    kill "$listener"; wait "$listener" 2>/dev/null || true
}
ours_ready() { # run: the bridge's start in a process and a data folder of its own
    mkdir -p "$work/ready$1"
    XDG_DATA_HOME="$work/ready$1" "$program" --ready "$standins" 1
}
# Paired runs, the side that goes first alternating: "ours peer" in ms, one pair a line.
for run in $(seq "${BENCH_PAIRS:-7}"); do
    if (( run % 2 )); then
        ours=$(ours_ready "$run"); peer=$(peer_ready)
    else
        peer=$(peer_ready); ours=$(ours_ready "$run")
    fi
    echo "$ours $peer"
done > "$work/ready.pairs"
pairs --label "bridge start, from the server's bind to ready" --peer-name "curl /health loop, 0.5 s" \
    --pairs-from "$work/ready.pairs" --measure timed:+100

export QUENLA_BRIDGE_NAMESPACE=bench.prepare
root="$XDG_DATA_HOME/Quenla/ChatterboxBridge/bench.prepare"
/usr/bin/python3 -m venv --system-site-packages --without-pip "$root/venv"
site=$("$root/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
cp -r "$standins/stubs/torch" "$standins/stubs/chatterbox" "$site/"
mkdir -p "$site/chatterbox_tts-0.1.7.dist-info"
printf 'Metadata-Version: 2.1\nName: chatterbox-tts\nVersion: 0.1.7\n' > "$site/chatterbox_tts-0.1.7.dist-info/METADATA"
touch "$root/venv/.quenla-environment-complete"
# The marker is the profile's identifier; the program reads it back from the first preparation.
/usr/bin/python3 - "$here" "$root/runtime.marker" <<'PY'
import re, sys
source = open(f"{sys.argv[1]}/src/bridges/TorchBridgeProfile.cpp", encoding="utf-8").read()
block = source[source.index("TorchBridgeProfile::chatterbox()"):source.index("TorchBridgeProfile::qwen3()")]
pins = re.findall(r'"([A-Za-z0-9_.-]+==[^"]+)"', block)
marker = ",".join(sorted(pins)) + "|conda:pytorch-2.13.0-cpu_generic|torchaudio-2.11.1|python-3.12.16"
open(sys.argv[2], "w").write(marker)
PY
"$program" --prepare 15 > "$work/prepare.pairs"
pairs --label "preparing a ready Torch runtime (marker and cold probe), in-process" \
    --peer-name "venv/bin/python -I -c probe" --pairs-from "$work/prepare.pairs" --measure reported:1.50
