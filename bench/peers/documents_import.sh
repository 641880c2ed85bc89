#!/usr/bin/env bash
# Importing the valgrind manual (397 pages) against pdftotext on the same file, in paired runs.
# Both read every page through Poppler's text device in reading order and write out the text; the
# product also cleans it and cuts it into chunks. Each side's start-up is taken off its figures by
# the same side's import of the manual's first page alone, in the same pair (the whole-process
# figures are printed beside). The product reads pages on several threads and pdftotext on one,
# so the wall time alone flatters us: the CPU time of both is printed beside it (goal: at most 1.3
# times pdftotext's CPU time), the wall time on all cores (goal: at most half of pdftotext's), and
# a run of both pinned to one core with taskset.
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_documents_import"
[ -x "$program" ] || { echo "build bench_documents_import first"; exit 1; }
command -v taskset > /dev/null || { echo "documents_import: taskset is not installed"; exit 1; }
command -v pdfseparate > /dev/null || { echo "documents_import: pdfseparate is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gzip -dc /usr/share/doc/valgrind/valgrind_manual.pdf.gz > "$work/manual.pdf"
pdfseparate -f 1 -l 1 "$work/manual.pdf" "$work/first-page.pdf"
source "$(dirname "$0")/../peer_timing.sh"
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

# The same text on both sides: every character pdftotext gives, and no other, once white space,
# hyphens and ligatures are set aside (we join words hyphenated across lines and fold ligatures;
# the two lay a page out each in its own reading order).
"$program" --print-text "$work/manual.pdf" > "$work/ours.txt"
pdftotext -enc UTF-8 "$work/manual.pdf" "$work/peer.txt"
/usr/bin/python3 - "$work/ours.txt" "$work/peer.txt" <<'CHECK'
import collections, re, sys
ligatures = {"\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi", "\ufb04": "ffl",
             "\ufb05": "st", "\ufb06": "st"}
def letters(path):
    text = open(path, encoding="utf-8").read()
    for ligature, expansion in ligatures.items():
        text = text.replace(ligature, expansion)
    return re.sub(r"[\s\-\x00-\x1f]", "", text)
ours, peer = letters(sys.argv[1]), letters(sys.argv[2])
extra = sum((collections.Counter(ours) - collections.Counter(peer)).values())
missing = sum((collections.Counter(peer) - collections.Counter(ours)).values())
print("import valgrind manual, same text: ours %d characters, pdftotext %d; only ours %d, only "
      "pdftotext %d; in the same order: %s" % (len(ours), len(peer), extra, missing,
                                                "yes" if ours == peer else "no"))
CHECK

ours="$program --import-once $work/manual.pdf"
peer="pdftotext -enc UTF-8 $work/manual.pdf -"
ours_least="$program --import-once $work/first-page.pdf"
peer_least="pdftotext -enc UTF-8 $work/first-page.pdf -"
pairs --label "import valgrind manual, $(nproc) cores" --peer-name pdftotext \
    --ours "$ours" --peer "$peer" --ours-empty "$ours_least" --peer-empty "$peer_least" \
    --measure work-wall:0.50 --measure work-cpu:1.30 --measure wall --measure cpu
pairs --label "import valgrind manual, one core (taskset -c 0)" --peer-name pdftotext \
    --ours "taskset -c 0 $ours" --peer "taskset -c 0 $peer" \
    --ours-empty "taskset -c 0 $ours_least" --peer-empty "taskset -c 0 $peer_least" \
    --measure work-wall:1.30 --measure wall
