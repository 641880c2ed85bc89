#!/usr/bin/env bash
# Whole-process figures of the bridge protocol against peers doing the same work, paired runs,
# medians:
# - decoding a 10-minute 24 kHz generate reply (JSON, base64, int16 to float) against python3
#   with json.load, b64decode and numpy (goal: at most half its time, at most twice its memory),
#   for the OmniVoice reply and for the Torch reply (no "modelName");
# - 10,000 install progress lines in one burst, all delivered in order, against a python3 loop
#   of json.loads per line (goal: faster);
# - the listener lookup of a port with 500 extra idle processes running, against
#   `ss -Hltn "sport = :P"` (goal: median under 2 ms in the program, whole process no slower).
set -euo pipefail
build_dir=${1:-build}
program="$(cd "$build_dir" && pwd)/bin/bench_bridges_protocol"
[ -x "$program" ] || { echo "build bench_bridges_protocol first"; exit 1; }
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 - "$work" <<'PY'
import base64, io, json, sys
import numpy as np, soundfile as sf
work = sys.argv[1]
rate = 24000
t = np.arange(rate * 600) / rate
audio = (0.5 * np.sin(2 * np.pi * 220 * t)).astype(np.float32)
wav = io.BytesIO()
sf.write(wav, audio, rate, format="WAV", subtype="PCM_16")
with open(f"{work}/reply.json", "w") as out:
    json.dump({"audioBase64": base64.b64encode(wav.getvalue()).decode(), "sampleRate": rate,
               "voiceLabel": "Default", "modelName": "k2-fsa/OmniVoice"}, out)
with open(f"{work}/torch-reply.json", "w") as out:
    json.dump({"audioBase64": base64.b64encode(wav.getvalue()).decode(), "sampleRate": rate,
               "voiceLabel": "Default"}, out)
with open(f"{work}/progress.ndjson", "w") as out:
    for i in range(10000):
        out.write(json.dumps({"status": "downloading", "percent": i * 99 // 10000,
                              "message": f"{i}", "speedMBps": 1.5, "downloadedBytes": i,
                              "totalBytes": 1000000000}) + "\n")
PY

# The peers as small scripts of their own, so that each side is one plain command line.
cat > "$work/decode.py" <<'PY'
import base64, json, sys
import numpy as np
reply = json.load(open(sys.argv[1]))
wav = base64.b64decode(reply["audioBase64"])
samples = np.frombuffer(wav[44:], dtype="<i2") / 32767
PY
cat > "$work/progress.py" <<'PY'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
PY
source "$(dirname "$0")/../peer_timing.sh"

pairs --label "decode a 10-minute reply, whole process" --peer-name "python3 json+base64+numpy" \
    --ours "$program --decode $work/reply.json" --peer "/usr/bin/python3 $work/decode.py $work/reply.json" \
    --measure wall:0.50 --measure peak:2.00 --measure cpu
pairs --label "decode a 10-minute Torch reply, whole process" --peer-name "python3 json+base64+numpy" \
    --ours "$program --decode-torch $work/torch-reply.json" \
    --peer "/usr/bin/python3 $work/decode.py $work/torch-reply.json" \
    --measure wall:0.50 --measure peak:2.00 --measure cpu

echo "10,000 progress lines: $("$program" --progress "$work/progress.ndjson")"
pairs --label "10,000 progress lines, whole process" --peer-name "python3 json.loads per line" \
    --ours "$program --progress $work/progress.ndjson" \
    --peer "/usr/bin/python3 $work/progress.py $work/progress.ndjson" \
    --measure wall:1.00 --measure cpu

port_line=$(mktemp -p "$work")
/usr/bin/python3 -u "$here/tests/standins/listener.py" quenla_omnivoice_bridge.py > "$port_line" &
pids+=($!)
for _ in $(seq 50); do [ -s "$port_line" ] && break; sleep 0.1; done
port=$(head -1 "$port_line")
for _ in $(seq 500); do sleep 600 & pids+=($!); done
echo "listener lookup with 500 idle processes: median of 200 lookups in the program $("$program" --lookup "$port" 200) µs (goal < 2000)"
pairs --label "listener lookup with 500 idle processes, whole process" --peer-name "ss -Hltn" --runs 20 \
    --ours "$program --lookup $port 1" --peer "ss -Hltn 'sport = :$port'" \
    --measure wall:1.00 --measure cpu
