#!/bin/sh
# Stand-in for micromamba, shipped by the tests in a `tar cjf` archive as bin/micromamba.
#   create --yes --no-rc --prefix P --file L   builds P with Debian's python3 (a venv that
#       sees Debian's packages, Debian's pip among them) and copies the stub torch named by
#       QUENLA_FAKE_MICROMAMBA_TORCH into it. With QUENLA_FAKE_MICROMAMBA_PYTHON_LOG set,
#       P/bin/python is a wrapper that appends its arguments (tab-separated, one run a line)
#       to that file and runs P/bin/python3. A lockfile whose first line is "#fail", or that
#       holds "/quenla-fail/" anywhere, makes it fail with
#       QUENLA_FAKE_MICROMAMBA_OUTPUT_CHARS characters of output (default 40), exit 1.
#   clean --tarballs --yes --no-rc             succeeds.
# Every run appends "<start> <end> <args>" (seconds since the epoch, with nanoseconds) to
# QUENLA_FAKE_MICROMAMBA_LOG when that is set. QUENLA_FAKE_MICROMAMBA_DELAY (seconds,
# default 0) makes create take that long, so that overlapping runs would show.
started=$(date +%s.%N)
log() {
    [ -n "$QUENLA_FAKE_MICROMAMBA_LOG" ] && printf '%s %s %s\n' "$started" "$(date +%s.%N)" "$*" >> "$QUENLA_FAKE_MICROMAMBA_LOG"
}
case "$1" in
create)
    prefix= lockfile=
    while [ $# -gt 0 ]; do
        case "$1" in
        --prefix) prefix=$2; shift ;;
        --file) lockfile=$2; shift ;;
        esac
        shift
    done
    all="create --yes --no-rc --prefix $prefix --file $lockfile"
    sleep "${QUENLA_FAKE_MICROMAMBA_DELAY:-0}"
    if [ "$(head -n 1 "$lockfile")" = "#fail" ] || grep -q /quenla-fail/ "$lockfile"; then
        /usr/bin/python3 -c "import sys; n = int(sys.argv[1]); sys.stdout.write(('critical libmamba could not solve ' * (n // 30 + 1))[:n - 3] + 'END')" "${QUENLA_FAKE_MICROMAMBA_OUTPUT_CHARS:-40}"
        log "$all"
        exit 1
    fi
    /usr/bin/python3 -m venv --system-site-packages --without-pip "$prefix" || exit 1
    site=$("$prefix/bin/python3" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
    cp -r "$QUENLA_FAKE_MICROMAMBA_TORCH" "$site/torch"
    if [ -n "${QUENLA_FAKE_MICROMAMBA_PYTHON_LOG:-}" ]; then
        rm -f "$prefix/bin/python"
        cat > "$prefix/bin/python" <<WRAPPER
#!/bin/sh
line=
for argument in "\$@"; do line="\$line\$(printf '%s' "\$argument" | tr '\n\t' '  ')	"; done
printf '%s\n' "\$line" >> '$QUENLA_FAKE_MICROMAMBA_PYTHON_LOG'
exec '$prefix/bin/python3' "\$@"
WRAPPER
        chmod 0755 "$prefix/bin/python"
    fi
    log "$all"
    ;;
clean)
    log "$*"
    ;;
*)
    echo "fake micromamba: unsupported command: $*" >&2
    exit 2
    ;;
esac
