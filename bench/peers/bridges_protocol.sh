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

echo "-- decode a 10-minute reply"
(cd "$work" && farm-bench -n 7 --timeout 300 \
    --vs "/usr/bin/python3 -c 'import json,base64,numpy as np; d=json.load(open(\"reply.json\")); w=base64.b64decode(d[\"audioBase64\"]); s=np.frombuffer(w[44:],dtype=\"<i2\")/32767'" \
    -- "$program" --decode reply.json)

echo "-- decode a 10-minute Torch reply"
(cd "$work" && farm-bench -n 7 --timeout 300 \
    --vs "/usr/bin/python3 -c 'import json,base64,numpy as np; d=json.load(open(\"torch-reply.json\")); w=base64.b64decode(d[\"audioBase64\"]); s=np.frombuffer(w[44:],dtype=\"<i2\")/32767'" \
    -- "$program" --decode-torch torch-reply.json)

echo "-- 10,000 progress lines"
"$program" --progress "$work/progress.ndjson"
(cd "$work" && farm-bench -n 7 --timeout 300 \
    --vs "/usr/bin/python3 -c 'import json; [json.loads(l) for l in open(\"progress.ndjson\") if l.strip()]'" \
    -- "$program" --progress progress.ndjson)

echo "-- listener lookup with 500 idle processes"
port_line=$(mktemp)
/usr/bin/python3 -u "$here/tests/standins/listener.py" quenla_omnivoice_bridge.py > "$port_line" &
pids+=($!)
for _ in $(seq 50); do [ -s "$port_line" ] && break; sleep 0.1; done
port=$(head -1 "$port_line")
for _ in $(seq 500); do sleep 600 & pids+=($!); done
echo "median of 200 lookups in the program: $("$program" --lookup "$port" 200) µs (goal < 2000)"
farm-bench -n 20 --timeout 300 --vs "ss -Hltn \"sport = :$port\"" -- "$program" --lookup "$port" 1
