# Shared by the side-by-side scripts in peers/: `source` it after setting `work` to a scratch folder.

measure() { # best elapsed of three runs: prints "seconds peak_kib"
    local best_s= best_k=
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1
        read -r s k < "$work/time"
        if [ -z "$best_s" ] || awk "BEGIN { exit !($s < $best_s) }"; then best_s=$s; best_k=$k; fi
    done
    echo "$best_s $best_k"
}

ratio() { awk "BEGIN { printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.001) }"; }

# Product and peer in alternation, paired runs: prints the medians and the per-pair ratio's median,
# min and max beside the goal (see peer_pairs.py).
peer_pairs_script="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/peer_pairs.py"
pairs() { /usr/bin/python3 "$peer_pairs_script" "$@"; }
