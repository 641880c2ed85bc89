# Shared by the whole-program scripts in peers/ that need a display, a sound server or the running
# program of their own: `source` it, then call what the script needs. Each sets a pid for the
# script's clean-up to end.

start_xvfb() { # first last: Xvfb on the first free display number in first..last; sets xvfb_pid
    local number
    display=
    for number in $(seq "$1" "$2"); do
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
        display=":$number"
        break
    done
    [ -n "$display" ] || { echo "no free display number in $1-$2" >&2; return 1; }
    Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
    export DISPLAY=$display
}

start_null_sink() { # folder channels: a private PulseAudio with one null sink, its socket folder/native; sets pulse_pid
    mkdir -p "$1"
    chmod 700 "$1"
    HOME="$1" XDG_RUNTIME_DIR="$1" XDG_CONFIG_HOME="$1" pulseaudio --daemonize=no -n \
        --exit-idle-time=-1 --use-pid-file=no \
        --load="module-null-sink sink_name=bench rate=48000 channels=$2" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$1/native" > /dev/null 2>&1 &
    pulse_pid=$!
    for _ in $(seq 50); do [ -e "$1/native" ] && break; sleep 0.1; done
}

start_session_bus() { # folder: a private D-Bus session bus, as a desktop session has; sets bus_pid
    mkdir -p "$1"
    chmod 700 "$1"
    local address
    address=$(dbus-daemon --session --fork --address="unix:path=$1/bus" --print-address=1 \
        --print-pid=3 3> "$1/pid")
    bus_pid=$(cat "$1/pid")
    export DBUS_SESSION_BUS_ADDRESS=$address
}

start_accessibility_bus() { # the accessibility bus on the session bus started last; sets a11y_pid
    /usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
    a11y_pid=$!
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
            > /dev/null 2>&1 && break
        sleep 0.1
    done
}

start_serving_program() { # build source: the program, set-up done and automation on, once it holds the spool's service lock; sets program_pid
    cat > "$XDG_CONFIG_HOME/Quenla/Quenla.conf" <<'CONF'
[General]
com.quenla.setupComplete=true
com.quenla.settings="{\"automationEnabled\":true,\"defaultModelID\":\"kokoro\"}"
CONF
    QT_QPA_PLATFORM=offscreen "$1/bin/quenla" > /dev/null 2>&1 &
    program_pid=$!
    for _ in $(seq 300); do
        [ "$(/usr/bin/python3 "$2/tests/standins/spool_client.py" lock-state)" = held ] && break
        sleep 0.1
    done
}

end_session() { # ends what the start_ functions began, the last started first
    # One already gone is no failure: the caller's clean-up still runs to its end under set -e.
    [ -n "${a11y_pid:-}" ] && kill "$a11y_pid" 2> /dev/null || true
    [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2> /dev/null || true
    [ -n "${pulse_pid:-}" ] && kill "$pulse_pid" 2> /dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2> /dev/null || true
}
