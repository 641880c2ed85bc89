#!/bin/sh
# Stand-in for a Python interpreter, for the runtime-preparation tests: it answers
# the version probes, makes "virtual environments" of copies of itself, and runs
# pip, ensurepip and the validation program only as far as the tests need.
# Settings: $QUENLA_FAKE_PYTHON_STATE/config, then fake-python.conf beside this copy.
set -u
self=$0
bindir=$(cd "$(dirname "$self")" && pwd)
state=${QUENLA_FAKE_PYTHON_STATE:-}

PY_VERSION=3.11
PIP_VERSION=23.0.1
VENV_PY_VERSION=
VENV_PIP_VERSION=23.0.1
VENV_FAIL=0
INSTALL_FAILURES=0
INSTALL_STATUS=1
INSTALL_SLEEP=0
VALIDATE_OUTPUT=omnivoice-runtime-ok
VALIDATE_STATUS=0
TORCH_VALIDATE_OUTPUT=torch-bridge-runtime-ok
TORCH_VALIDATE_STATUS=0
SERVER_MODE=exec
SERVER_COMMAND=
STUB_PATH=
PROBE_SLEEP=0
[ -n "$state" ] && [ -f "$state/config" ] && . "$state/config"
[ -f "$bindir/fake-python.conf" ] && . "$bindir/fake-python.conf"

if [ -n "$state" ]; then
    mkdir -p "$state"
    line=$self
    for argument in "$@"; do
        line="$line	$(printf '%s' "$argument" | tr '\n\t' '  ')"
    done
    printf '%s\n' "$line" >> "$state/argv.log"
    # What pip and the interpreter would read of the environment, one line a call.
    printf '%s\n' "$(env | grep -E '^(PIP_|PYTHONNOUSERSITE=)' | sort | tr '\n' ' ')" >> "$state/env.log"
fi

# Isolated mode changes nothing for the fake; the log above keeps the flag.
[ "${1:-}" = -I ] && shift

version_probe='import sys; print(f"{sys.version_info.major}.{sys.version_info.minor}")'

# The number of requirement installs so far, over every copy.
next_install() {
    count=0
    if [ -n "$state" ] && [ -f "$state/install-count" ]; then
        count=$(cat "$state/install-count")
    fi
    count=$((count + 1))
    [ -n "$state" ] && echo "$count" > "$state/install-count"
    echo "$count"
}

if [ $# -ge 2 ] && [ "$1" = -c ]; then
    if [ "$2" = "$version_probe" ]; then
        # An interpreter that never answers (a hung network mount, a wrapper waiting for input).
        [ "$PROBE_SLEEP" != 0 ] && exec sleep "$PROBE_SLEEP"
        echo "$PY_VERSION"
        exit 0
    fi
    case "$2" in
    *"torch-bridge-runtime-ok"*)
        [ -n "$TORCH_VALIDATE_OUTPUT" ] && printf '%s\n' "$TORCH_VALIDATE_OUTPUT"
        exit "$TORCH_VALIDATE_STATUS"
        ;;
    *"import omnivoice"*|*"import mlx_audio"*|*"import mlx_speech"*)
        [ -n "$VALIDATE_OUTPUT" ] && printf '%s\n' "$VALIDATE_OUTPUT"
        exit "$VALIDATE_STATUS"
        ;;
    esac
    echo "fake python: cannot run this program" >&2
    exit 1
fi

if [ $# -ge 2 ] && [ "$1" = -m ]; then
    module=$2
    shift 2
    case "$module" in
    venv)
        [ "$VENV_FAIL" = 1 ] && { echo "Error: fake venv failure" >&2; exit 1; }
        target=
        for argument in "$@"; do
            case "$argument" in -*) ;; *) target=$argument ;; esac
        done
        [ -n "$target" ] || { echo "usage: venv DIR" >&2; exit 2; }
        mkdir -p "$target/bin" || exit 1
        cp "$self" "$target/bin/python" && chmod 0755 "$target/bin/python" || exit 1
        ln -sf python "$target/bin/python3"
        printf '#!/bin/sh\nexec "$(dirname "$0")/python" -m pip "$@"\n' > "$target/bin/pip"
        chmod 0755 "$target/bin/pip"
        printf 'PY_VERSION=%s\nPIP_VERSION=%s\n' "${VENV_PY_VERSION:-$PY_VERSION}" "$VENV_PIP_VERSION" \
            > "$target/bin/fake-python.conf"
        echo "home = $bindir" > "$target/pyvenv.cfg"
        exit 0
        ;;
    ensurepip)
        echo "Looking in links: /tmp/fake"
        echo "Requirement already satisfied: pip in $bindir"
        exit 0
        ;;
    pip)
        if [ "${1:-}" = --version ]; then
            if [ -z "$PIP_VERSION" ]; then
                echo "$self: No module named pip" >&2
                exit 1
            fi
            echo "pip $PIP_VERSION from $bindir/../lib/python$PY_VERSION/site-packages/pip (python $PY_VERSION)"
            exit 0
        fi
        [ "${1:-}" = install ] || { echo "ERROR: unknown command \"${1:-}\"" >&2; exit 1; }
        # Requirements are the words that are not options or option values.
        requirements=
        skip=0
        for argument in "$@"; do
            if [ "$skip" = 1 ]; then skip=0; continue; fi
            case "$argument" in
            install|--upgrade|-U|--no-input|--disable-pip-version-check) ;;
            --index-url|--extra-index-url|-i|--find-links|-f) skip=1 ;;
            -*) ;;
            *) requirements="$requirements $argument" ;;
            esac
        done
        requirements=$(echo $requirements)
        case "$requirements" in
        "pip setuptools wheel")
            echo "Requirement already satisfied: pip in $bindir"
            exit 0
            ;;
        esac
        count=$(next_install)
        if [ "$INSTALL_SLEEP" != 0 ]; then
            echo "Collecting $requirements"
            exec sleep "$INSTALL_SLEEP"
        fi
        if [ "$count" -le "$INSTALL_FAILURES" ]; then
            first=$(echo $requirements | cut -d' ' -f1)
            echo "Looking in indexes: fake"
            echo "ERROR: Could not find a version that satisfies the requirement $first (from versions: none)"
            echo "ERROR: No matching distribution found for $first"
            exit "$INSTALL_STATUS"
        fi
        for requirement in $requirements; do
            echo "Collecting $requirement"
        done
        echo "Successfully installed $requirements"
        exit 0
        ;;
    esac
    echo "$self: No module named $module" >&2
    exit 1
fi

case "${1:-}" in
*.py)
    case "$SERVER_MODE" in
    import-error)
        echo "Traceback (most recent call last):"
        echo "  File \"$1\", line 1, in <module>"
        echo "ModuleNotFoundError: No module named 'omnivoice'"
        exit 1
        ;;
    command)
        exec $SERVER_COMMAND "$@"
        ;;
    *)
        if [ -n "$STUB_PATH" ]; then
            PYTHONPATH=$STUB_PATH
            export PYTHONPATH
        fi
        exec /usr/bin/python3 "$@"
        ;;
    esac
    ;;
esac

echo "fake python: unsupported arguments: $*" >&2
exit 2
