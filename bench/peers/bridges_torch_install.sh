#!/usr/bin/env bash
# A two-file model snapshot installed through the real Torch server frame (stub speech packages,
# Debian's FastAPI) from the loopback hub throttled to 20 MB/s per transfer, against `curl -o` of
# the same two files from the same hub, one after the other. Medians of 5 paired runs
# (goal: the install takes at most 1.2 times the curl runs).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
standins="$here/tests/standins"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
first_line() { for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.1; done; head -1 "$1"; }

/usr/bin/python3 -u "$standins/hub.py" --synthetic "o/n=model.safetensors:40000000,config.json:20000000" \
    --commit "o/n=$(printf 'a%.0s' $(seq 40))" --rate 20000000 > "$work/hub.port" 2> /dev/null &
pids+=($!)
hub=$(first_line "$work/hub.port")
revision=$(printf 'a%.0s' $(seq 40))

/usr/bin/python3 - "$here" "$work/server.py" <<'PY'
import sys
scripts = f"{sys.argv[1]}/src/bridges/scripts"
parts = [open(f"{scripts}/{name}").read().strip()
         for name in ("torch_bridge_header.py", "torch_chatterbox_model.py", "torch_bridge_tail.py")]
# The header names the place of the part every bridge server shares, as the studio fills it in.
common = open(f"{scripts}/bridge_server_common.py").read().strip() + "\n"
parts[0] = parts[0].replace("# __BRIDGE_SERVER_COMMON__\n", common, 1)
text = "\n\n".join(parts) + "\n"
for placeholder, value in (("__RUNTIME_PACKAGE__", "chatterbox-tts"), ("__INSTANCE_ID__", "bench"),
                           ("__SCRIPT_VERSION__", "bench"), ("__BRIDGE_NAME__", "Chatterbox")):
    text = text.replace(placeholder, value)
open(sys.argv[2], "w").write(text)
PY
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
HF_HOME="$work/hf" HF_ENDPOINT="http://127.0.0.1:$hub" QUENLA_BRIDGE_TOKEN=bench PYTHONPATH="$standins/stubs" \
    /usr/bin/python3 "$work/server.py" --port "$port" 2> "$work/server.log" &
server=$!
pids+=($server)
until curl -sf "http://127.0.0.1:$port/health" > /dev/null; do
    kill -0 "$server" 2> /dev/null || { echo "the server did not start:"; tail -3 "$work/server.log"; exit 1; }
    sleep 0.2
done

payload="{\"modelID\":\"m\",\"repoID\":\"o/n\",\"revision\":\"$revision\",\"allowPatterns\":[\"model.safetensors\",\"config.json\"]}"
source "$here/bench/peer_timing.sh"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Paired runs, the install then the two curl runs: "ours peer" in ms, one pair a line.
for _ in $(seq "${BENCH_PAIRS:-5}"); do
    rm -rf "$work/hf" "$work/curl"
    start=$(now_ms)
    curl -sf -N -X POST -H "Content-Type: application/json" -H "X-Quenla-Bridge-Token: bench" \
        -d "$payload" "http://127.0.0.1:$port/install" | tail -1 | grep -q '"complete"'
    install=$(( $(now_ms) - start ))
    mkdir -p "$work/curl"
    start=$(now_ms)
    for file in model.safetensors config.json; do
        curl -sf -o "$work/curl/$file" "http://127.0.0.1:$hub/o/n/resolve/$revision/$file"
    done
    echo "$install $(( $(now_ms) - start ))"
done > "$work/install.pairs"
pairs --label "model snapshot install through the Torch server frame, 60 MB at 20 MB/s" \
    --peer-name "curl -o of both files" --pairs-from "$work/install.pairs" --measure timed:1.20
