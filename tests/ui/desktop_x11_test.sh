#!/usr/bin/env bash
# The desktop program on a real X server: a private Xvfb with openbox, a
# trayer notification area and a session bus of its own, a loopback relay,
# and xdotool as the user.
# Checks: the window appears at 1200 x 800 and cannot be made smaller than
# 1000 x 720; "Предоставить доступ" registers at the relay and shows its
# Internet ID; F12 stops the session; closing hides the window into the tray;
# a later start brings it back and ends with 0, a later "--startup" ends with
# 0 and leaves it alone; when the tray host ends the hidden window comes
# back, and a new tray host gets the icon again; the tray menu's "Выйти"
# ends the program with 0.
# usage: desktop_x11_test.sh PROGRAM RELAY_PROGRAM
set -euo pipefail
program=$1
relay_program=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$work"/home/.local/share/Solvanexus/Logs/*.log >&2 2>/dev/null || true
  exit 1
}
# Waits up to 20 s for the command to succeed.
await() {
  for _ in $(seq 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# A private X server on a display number it picks itself.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
await test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
# The desktop's session bus; nothing is started on it on demand.
dbus-daemon --config-file="$(dirname "$0")/../support/session_bus.conf" \
  --nofork --nopidfile --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
pids+=($!)
await test -s "$work/bus" || fail "dbus-daemon did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset XDG_CONFIG_HOME XDG_DATA_HOME LOCALAPPDATA WAYLAND_DISPLAY
openbox >/dev/null 2>&1 &
pids+=($!)
tray_shown() { xdotool search --class trayer >/dev/null 2>&1; }
# Waiting ends when the panel is shown or trayer has exited.
trayer_settled() { tray_shown || ! kill -0 "$trayer_pid" 2>/dev/null; }
# Now and then (about 1 start in 100 under load) trayer exits at once without
# a word; it is started again then.
start_trayer() {
  for _ in 1 2 3; do
    trayer --edge top --align right --widthtype pixel --width 64 \
      --heighttype pixel --height 32 --SetDockType true >/dev/null 2>&1 &
    trayer_pid=$!
    pids+=("$trayer_pid")
    await trayer_settled
    if tray_shown; then return 0; fi
  done
  fail "trayer did not start"
}
start_trayer

# The relay on a free loopback port; no club service (nothing listens).
"$relay_program" --listen 127.0.0.1:0 2>"$work/relay.err" &
pids+=($!)
await grep -q "listening on 127.0.0.1:" "$work/relay.err" ||
  fail "relay did not start"
relay_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' \
  "$work/relay.err" | head -n1)
export SOLVANEXUS_RELAY_ADDRESS=127.0.0.1 SOLVANEXUS_RELAY_PORT=$relay_port
export SOLVANEXUS_SERVICE_HOST=127.0.0.1 SOLVANEXUS_SERVICE_PORT=9

"$program" &
app=$!
pids+=("$app")
logged() {
  cat "$work"/home/.local/share/Solvanexus/Logs/*.log 2>/dev/null |
    grep -Eq "$1"
}
window() { xdotool search --onlyvisible --name '^Solvanexus' | head -n1; }
shown() { [[ -n $(window) ]]; }
hidden() { [[ -z $(window) ]]; }
await shown || fail "no main window"
win=$(window)
geometry() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
[[ $(geometry) == 1200x800 ]] || fail "window is $(geometry)"
xdotool windowsize "$win" 600 400
at_minimum() { [[ $(geometry) == 1000x720 ]]; }
await at_minimum || fail "window shrank to $(geometry)"
xdotool windowsize --sync "$win" 1200 800

# "Предоставить доступ" at 24,292 (248 x 46) in the window.
xdotool mousemove --window "$win" 148 315 click 1
await logged "Internet ID [0-9A-F]{12}$" || fail "no Internet ID"
await logged "Ожидание через VPS" || fail "no relay wait status"
xdotool windowactivate --sync "$win" key F12
await logged "Доступ остановлен. Завершение соединения…" ||
  fail "F12 did not stop"
await logged "Сеанс завершён. Для нового подключения" ||
  fail "session did not end"

# Closing hides into the tray; later starts.
xdotool windowactivate --sync "$win" key alt+F4
await hidden || fail "close did not hide the window"
kill -0 "$app" || fail "closing ended the program"
"$program" --startup || fail "--startup of a later start failed"
[[ -z $(window) ]] || fail "--startup raised the window"
"$program" || fail "a later start failed"
await shown || fail "a later start did not raise the window"

# The tray host ends while the window is hidden in it, then comes back.
xdotool windowactivate --sync "$win" key alt+F4
await hidden || fail "close did not hide the window"
kill "$trayer_pid"
await shown || fail "losing the tray did not bring the window back"
start_trayer
tray_icon() {
  xwininfo -tree -id "$(xdotool search --name '^panel$' | head -n1)" |
    grep -q '"solvanexus"'
}
await tray_icon || fail "the tray icon did not come back"

# The tray menu: right-click the icon (the right end of trayer's panel),
# then its last entry, "Выйти".
tray=$(xdotool search --name '^panel$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT / 2)) click 3
sleep 0.5
xdotool key Up Return
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "tray menu did not end the program"
wait "$app" || fail "program ended with $?"
echo "desktop checks passed"
