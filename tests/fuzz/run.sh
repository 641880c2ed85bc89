#!/usr/bin/env bash
# Runs every fuzz harness of <build folder>/bin for <seconds> seconds each, starting from the
# seed corpus of tests/fuzz/corpus/<name>. New inputs go to a working corpus in the build folder,
# so the seeds stay as they are; a finding is kept in <build folder>/fuzz-findings/ and fails
# the run.
set -uo pipefail

build="${1:?build folder}"
seconds="${2:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
findings="$build/fuzz-findings"
mkdir -p "$findings"

failed=0
for name in json epub pdf queue catalogue history project spool frames markup; do
    harness="$build/bin/fuzz_$name"
    corpus="$build/fuzz-corpus/$name"
    mkdir -p "$corpus" "$findings/$name"
    dictionary=()
    [ -f "$here/$name.dict" ] && dictionary=(-dict="$here/$name.dict")
    echo "== fuzz_$name for ${seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        QT_QPA_PLATFORM=offscreen "$harness" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$findings/$name/" "$corpus" "$here/corpus/$name"; then
        echo "fuzz_$name found a fault; the input is in $findings/$name/" >&2
        failed=1
    fi
done
exit $failed
