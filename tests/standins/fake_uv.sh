#!/bin/sh
# Stand-in for the uv tool: installs and finds "managed" CPython interpreters under
# $UV_PYTHON_INSTALL_DIR the way uv lays them out, each a wrapper around Debian's
# /usr/bin/python3 (or $QUENLA_FAKE_UV_PYTHON, read at install time) that reports the requested
# minor version.
set -u

if [ -n "${QUENLA_FAKE_UV_LOG:-}" ]; then
    printf '%s\n' "$*" >> "$QUENLA_FAKE_UV_LOG"
fi

usage() {
    echo "error: unsupported command: $*" >&2
    echo "Usage: uv python install|find 3.N [options]" >&2
    exit 2
}

[ $# -ge 3 ] && [ "$1" = python ] || usage "$@"
command=$2
version=$3
case "$version" in
    3.[0-9]|3.[0-9][0-9]) ;;
    *) echo "error: No download found for request: cpython-$version" >&2; exit 2 ;;
esac
root=${UV_PYTHON_INSTALL_DIR:-$HOME/.local/share/uv/python}
folder="$root/cpython-$version-linux-x86_64-gnu"
interpreter="$folder/bin/python$version"

case "$command" in
install)
    sleep "${QUENLA_FAKE_UV_DELAY:-0.3}"
    if [ -n "${QUENLA_FAKE_UV_INSTALL_STATUS:-}" ] && [ "$QUENLA_FAKE_UV_INSTALL_STATUS" != 0 ]; then
        echo "error: Failed to install cpython-$version-linux-x86_64-gnu" >&2
        exit "$QUENLA_FAKE_UV_INSTALL_STATUS"
    fi
    mkdir -p "$folder/bin" || exit 1
    minor=${version#3.}
    target=${QUENLA_FAKE_UV_PYTHON:-/usr/bin/python3}
    cat > "$interpreter.tmp" <<WRAPPER
#!/bin/sh
# Managed CPython $version (test stand-in around $target).
probe='import sys; print(f"{sys.version_info.major}.{sys.version_info.minor}")'
if [ "\$#" -eq 2 ] && [ "\$1" = "-c" ] && [ "\$2" = "\$probe" ]; then
    echo "3.$minor"
    exit 0
fi
if [ "\$#" -eq 3 ] && [ "\$1" = "-I" ] && [ "\$2" = "-c" ] && [ "\$3" = "\$probe" ]; then
    echo "3.$minor"
    exit 0
fi
exec "$target" "\$@"
WRAPPER
    chmod 0755 "$interpreter.tmp" && mv "$interpreter.tmp" "$interpreter" || exit 1
    echo "Installed Python $version in 0.01s"
    echo " + cpython-$version-linux-x86_64-gnu"
    ;;
find)
    if [ -x "$interpreter" ]; then
        echo "$interpreter"
    else
        echo "error: No interpreter found for Python $version in managed installations" >&2
        exit 2
    fi
    ;;
*)
    usage "$@"
    ;;
esac
