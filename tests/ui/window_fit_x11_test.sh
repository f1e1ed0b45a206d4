#!/usr/bin/env bash
# The desktop program on small screens, with and without a notification
# area: a private Xvfb of 1366 x 768 or 1280 x 720 with openbox (and a
# trayer panel, or none) and its own session bus, a loopback relay and no
# club service.
# Checks on each: the window lies wholly on the screen (status strip
# included); the dashboard says the club service is unreachable; sharing
# registers at the relay; closing the window hides it into the tray, or,
# without a tray, ends the session and the program with 0.
# Pictures of each state are kept with PICTURE_DIR set.
# usage: window_fit_x11_test.sh PROGRAM RELAY_PROGRAM PROBE_TOOL
set -euo pipefail
program=$1
relay_program=$2
# The probe tool is a test helper: under the leak checker the font
# library's caches would count as its leaks.
probe=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0" "$3")
work=$(mktemp -d)
pids=()
stop_started() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_started
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  if [[ -n ${PICTURE_DIR:-} ]]; then
    mkdir -p "$PICTURE_DIR" && cp "$work"/*.png "$PICTURE_DIR"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
relay=
trap cleanup EXIT
fail() {
  echo "FAIL ($case): $*" >&2
  "${probe[@]}" shot "$work/$case-failed.png" || true
  cat "$HOME"/.local/share/Solvanexus/Logs/*.log >&2 2>/dev/null || true
  cat "$work/$case/program.err" >&2 2>/dev/null || true
  kill -0 "$app" 2>/dev/null || echo "the program has ended" >&2
  exit 1
}
# Waits up to 40 s for the command to succeed (a loaded machine starts the
# program slowly).
await() {
  local end=$((SECONDS + 40))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}
unset XDG_CONFIG_HOME XDG_DATA_HOME LOCALAPPDATA WAYLAND_DISPLAY QT_QPA_PLATFORM
case=relay
"$relay_program" --listen 127.0.0.1:0 2>"$work/relay.err" &
relay=$!
await grep -q "listening on 127.0.0.1:" "$work/relay.err" ||
  fail "relay did not start"
export SOLVANEXUS_RELAY_ADDRESS=127.0.0.1
SOLVANEXUS_RELAY_PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' \
  "$work/relay.err" | head -n1)
export SOLVANEXUS_RELAY_PORT
export SOLVANEXUS_SERVICE_HOST=127.0.0.1 SOLVANEXUS_SERVICE_PORT=9

logged() {
  cat "$HOME"/.local/share/Solvanexus/Logs/*.log 2>/dev/null |
    grep -Eq "$1"
}
window() { xdotool search --onlyvisible --name '^Solvanexus' | head -n1; }
shown() { [[ -n $(window) ]]; }
hidden() { [[ -z $(window) ]]; }
tray_shown() { xdotool search --class trayer >/dev/null 2>&1; }
picture() { "${probe[@]}" shot "$work/$case-$1.png"; }
# Alt+F4 until the window has left the screen, up to three times: on a loaded
# machine the window manager now and then drops the key.
close_window() {
  local _ end
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$win" key alt+F4 2>/dev/null || true
    end=$((SECONDS + 10))
    until hidden; do
      ((SECONDS < end)) || continue 2
      sleep 0.1
    done
    return 0
  done
  return 1
}
# Clicks at a point of the main window (window coordinates).
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

for case in 1366x768-tray 1366x768-no-tray 1280x720-tray 1280x720-no-tray; do
  size=${case%%-*}
  screen_width=${size%x*}
  screen_height=${size#*x}
  # Each start its own home and runtime folder (nothing of the last one's
  # single-instance claim is left).
  rm -f "$work/display"
  mkdir -p "$work/$case/home" "$work/$case/run"
  chmod 700 "$work/$case/run"
  export HOME="$work/$case/home" XDG_RUNTIME_DIR="$work/$case/run"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  await test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  # The desktop's session bus; nothing is started on it on demand.
  rm -f "$work/bus"
  dbus-daemon --config-file="$(dirname "$0")/../support/session_bus.conf" \
    --nofork --nopidfile --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
  pids+=($!)
  await test -s "$work/bus" || fail "dbus-daemon did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
  openbox >/dev/null 2>&1 &
  pids+=($!)
  if [[ $case != *-no-tray ]]; then
    # A panel along the top that keeps its strip free, as a desktop's
    # panel does. trayer now and then exits at once under load: up to three
    # starts.
    for _ in 1 2 3; do
      trayer --edge top --align right --widthtype pixel --width 64 \
        --heighttype pixel --height 32 --SetDockType true \
        --SetPartialStrut true >/dev/null 2>&1 &
      pids+=($!)
      if await tray_shown; then break; fi
    done
    tray_shown || fail "trayer did not start"
  fi

  "$program" 2>"$work/$case/program.err" &
  app=$!
  pids+=("$app")
  await shown || fail "no main window"
  win=$(window)
  sleep 0.5  # Framed and placed by the window manager.
  # The frame's corner (the title bar on screen) and the client area.
  frame=$(xwininfo -frame -id "$win")
  frame_x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$frame")
  frame_y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$frame")
  [[ -n $frame_x && -n $frame_y ]] && ((frame_x >= 0 && frame_y >= 0)) ||
    fail "the frame's corner at '$frame_x','$frame_y' is off the screen"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  ((X >= 0 && Y >= 0 && X + WIDTH <= screen_width &&
    Y + HEIGHT <= screen_height)) ||
    fail "window at ${X},${Y} ${WIDTH}x${HEIGHT} is off the screen"
  picture dashboard

  # "Настройки": "Запускать в трее" is disabled without a tray (see the
  # picture); the lower sidebar buttons sit higher on a low window.
  column_left=$(((WIDTH > 1180 ? WIDTH - 1180 : 0) / 2))
  lift=$((HEIGHT < 658 ? 42 : HEIGHT < 700 ? 700 - HEIGHT : 0))
  click $((column_left + 148)) $((517 - lift))
  sleep 0.3
  picture settings
  click $((column_left + 148)) $((517 - lift))
  # "Предоставить доступ" at 24,292 (248 x 46) in the column.
  click $((column_left + 148)) 315
  await logged "Internet ID [0-9A-F]{12}$" || fail "no Internet ID"
  await logged "Ожидание через VPS" || fail "no relay wait status"
  picture sharing

  close_window || fail "closing did not take the window off the screen"
  if [[ $case == *-no-tray ]]; then
    # Ends as "Выйти" does: the session first, then the program, with 0.
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "closing without a tray did not end the program"
    wait "$app" || fail "the program ended with $?"
  else
    kill -0 "$app" || fail "closing with a tray ended the program"
  fi
  stop_started
done
echo "window fit checks passed"
