# Test and demo services, each started with its pid recorded and stopped by stop_services.
# Source this file; it expects RUNTIME_DIR to be set to a private, writable folder.

SERVICE_PIDS=()

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

wait_for() { # wait_for SECONDS COMMAND...
  local limit=$1; shift
  local i
  for ((i = 0; i < limit * 10; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

start_xvfb() {
  # The server picks a display number that is free and writes it to the descriptor given by
  # -displayfd once it accepts clients, so two starts at the same moment never share one.
  local display_file="$RUNTIME_DIR/xvfb.display"
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension GLX +render -noreset \
    3>"$display_file" >"$RUNTIME_DIR/xvfb.log" 2>&1 &
  local pid=$!
  SERVICE_PIDS+=($pid)
  wait_for 20 grep -q '^[0-9]' "$display_file" \
    || { echo "Xvfb did not start" >&2; cat "$RUNTIME_DIR/xvfb.log" >&2; return 1; }
  kill -0 "$pid" 2>/dev/null || { echo "Xvfb ended at its start" >&2; cat "$RUNTIME_DIR/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$display_file")"
}

start_keyring() {
  # A real Secret Service on the session bus, with its login keyring unlocked.
  mkdir -p "$RUNTIME_DIR/keyring-home"
  printf '%s' "orvanto-test-keyring" | HOME="$RUNTIME_DIR/keyring-home" \
    XDG_DATA_HOME="$RUNTIME_DIR/keyring-home/.local/share" \
    gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$RUNTIME_DIR/keyring.log" 2>&1 &
  SERVICE_PIDS+=($!)
  wait_for 20 dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets \
    || { echo "the Secret Service did not start" >&2; return 1; }
}

start_pulse() {
  mkdir -p "$RUNTIME_DIR/pulse"
  cat >"$RUNTIME_DIR/pulse/default.pa" <<PA
load-module module-null-sink sink_name=orvanto_null sink_properties=device.description=OrvantoNull
set-default-sink orvanto_null
load-module module-native-protocol-unix auth-anonymous=1 socket=$RUNTIME_DIR/pulse/native
PA
  HOME="$RUNTIME_DIR/pulse" PULSE_RUNTIME_PATH="$RUNTIME_DIR/pulse" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=yes \
    --use-pid-file=no --system=no -F "$RUNTIME_DIR/pulse/default.pa" \
    >"$RUNTIME_DIR/pulse.log" 2>&1 &
  SERVICE_PIDS+=($!)
  export PULSE_SERVER="unix:$RUNTIME_DIR/pulse/native"
  wait_for 20 pactl info || { echo "PulseAudio did not start" >&2; cat "$RUNTIME_DIR/pulse.log" >&2; return 1; }
}

start_rtmp() {
  local root=$1
  local port
  port=$(free_port)
  local user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  mkdir -p "$RUNTIME_DIR/nginx/logs"
  sed -e "s|@USER_LINE@|$user_line|" -e "s|@RTMP_PORT@|$port|" -e "s|@PREFIX@|$RUNTIME_DIR/nginx|" \
    "$root/demo/platform-server/nginx-rtmp.conf.in" >"$RUNTIME_DIR/nginx/nginx.conf"
  nginx -p "$RUNTIME_DIR/nginx" -c "$RUNTIME_DIR/nginx/nginx.conf" -g 'daemon off;' \
    >"$RUNTIME_DIR/nginx.log" 2>&1 &
  SERVICE_PIDS+=($!)
  export ORVANTO_RTMP_PORT=$port
  export ORVANTO_RTMP_BASE="rtmp://127.0.0.1:$port/live"
  export ORVANTO_RTMP_NGINX_CONF="$RUNTIME_DIR/nginx/nginx.conf"
  export ORVANTO_RTMP_NGINX_PREFIX="$RUNTIME_DIR/nginx"
  wait_for 20 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" \
    || { echo "the RTMP relay did not start" >&2; cat "$RUNTIME_DIR/nginx.log" >&2; return 1; }
}

stop_services() {
  local pid
  for pid in "${SERVICE_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SERVICE_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SERVICE_PIDS=()
}
