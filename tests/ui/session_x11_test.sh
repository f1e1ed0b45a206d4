#!/usr/bin/env bash
# A whole session between two instances of the desktop program, each on its
# own private Xvfb with openbox and its own session bus, through a relay and a
# club service on loopback, driven only through the windows with xdotool:
# the Host presses "Предоставить доступ" and copies its ID and code with the
# copy buttons; the Viewer types them into its block rows and connects; the
# Host's owner allows and answers yes to the file and clipboard questions;
# the Host's screen shows in the Viewer's window, where a click, typed text,
# a Ctrl+V paste of the Viewer's clipboard and keys typed with a Russian
# layout on the Host reach a field on the Host; then a chat line, clipboard
# text and a file (through the Viewer's exchange window) go each way, and a
# file goes from the Host's own exchange window. The Viewer's recent card
# holds the public ID it was given, and a second session starts from the
# card. Then the Host enrols as a club computer (the club's agent approves
# it through the service), shares again, and the Viewer, signed in to the
# club's account, connects by the permanent ID.
# Pictures of every step are kept in the test's folder; with PICTURE_DIR set
# they are copied there too.
# usage: session_x11_test.sh PROGRAM RELAY SERVICE PROBE_TOOL
set -euo pipefail
program=$1
relay_program=$2
service_program=$3
# The probe tool is a test helper: under the leak checker the font
# library's caches would count as its leaks.
probe=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0" "$4")
work=$(mktemp -d)
pids=()
# Ends what was started, last first, so the X servers go last.
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  if [[ -n ${PICTURE_DIR:-} ]]; then
    mkdir -p "$PICTURE_DIR" && cp "$work"/pictures/*.png "$PICTURE_DIR"/ || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
logs() { cat "$work"/"$1"/home/.local/share/Solvanexus/Logs/*.log 2>/dev/null; }
fail() {
  echo "FAIL: $*" >&2
  picture failed || true
  for side in host viewer; do
    echo "--- $side log" >&2
    logs $side >&2 || true
  done
  exit 1
}
# Waits up to 20 s for the command to succeed.
await() {
  local end=$((SECONDS + 20))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}
mkdir -p "$work/pictures"
step=0
# Pictures of both screens after a step: NN-host-NAME.png, NN-viewer-NAME.png.
picture() {
  step=$((step + 1))
  local name
  name=$(printf '%02d' $step)
  on host "${probe[@]}" shot "$work/pictures/$name-host-$1.png"
  on viewer "${probe[@]}" shot "$work/pictures/$name-viewer-$1.png"
}

# Runs a command on one side's display and session bus, with that side's
# home; start_on runs it in the background, to be ended at exit.
on() {
  local side=$1
  shift
  DISPLAY=$(cat "$work/$side/display_name") HOME="$work/$side/home" \
    XDG_RUNTIME_DIR="$work/$side/run" \
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/$side/bus") "$@"
}
start_on() {
  (
    export DISPLAY HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
    DISPLAY=$(cat "$work/$1/display_name") HOME="$work/$1/home"
    XDG_RUNTIME_DIR="$work/$1/run"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/$1/bus")
    shift
    exec "$@"
  ) &
  pids+=($!)
}
# What travels: text typed through the Viewer's window, chat lines and
# clipboard text each way.
typed="Typed remotely: text 123"
pasted="Вставлено через Ctrl+V: 42"
# Keys go by position: these Latin keys pressed on the Viewer type the
# Russian text on a Host whose layout is Russian.
russian_keys="\"[? \`; c]tk .,re/"
russian="Эх, ёж съел юбку."
chat_from_viewer="Hello from the viewer, привет"
chat_from_host="Ответ хоста, ok"
clip_from_host="Буфер хоста: copy 1"
clip_from_viewer="Viewer clipboard: копия 2"
unset XDG_CONFIG_HOME XDG_DATA_HOME WAYLAND_DISPLAY QT_QPA_PLATFORM
# A desktop's UTF-8 locale, whatever the caller's: xdotool reads the Russian
# window titles through it.
export LC_ALL=C.UTF-8

# Each side: a private X server on a display number Xvfb picks, a session
# bus (nothing is started on it on demand), openbox, a home with a Downloads
# folder (the exchange's folder) and a runtime folder.
for side in host viewer; do
  mkdir -p "$work/$side/home/Downloads" "$work/$side/run"
  chmod 700 "$work/$side/run"
  exec 3>"$work/$side/display"
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  dbus-daemon --config-file="$(dirname "$0")/../support/session_bus.conf" \
    --nofork --nopidfile --print-address=3 3>"$work/$side/bus" \
    >/dev/null 2>&1 &
  pids+=($!)
done
for side in host viewer; do
  await test -s "$work/$side/display" || fail "Xvfb of the $side did not start"
  await test -s "$work/$side/bus" || fail "dbus-daemon of the $side did not start"
  echo ":$(head -n1 "$work/$side/display")" >"$work/$side/display_name"
  start_on $side openbox >/dev/null 2>&1
done

# The relay and the club service on free loopback ports.
"$relay_program" --listen 127.0.0.1:0 2>"$work/relay.err" &
pids+=($!)
mkdir "$work/ca" && "${probe[@]}" ca "$work/ca"
club=club-one club_password="club pass 1"
"$service_program" add-account --db "$work/service.db" --username $club \
  --club "Club One" --iterations 1000 <<<"$club_password" >/dev/null 2>&1 ||
  fail "no club account"
"$service_program" --listen 127.0.0.1:0 --db "$work/service.db" \
  --cert "$work/ca/service.crt" --key "$work/ca/service.key" \
  2>"$work/service.err" &
pids+=($!)
port_of() { sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1" | head -n1; }
await grep -q "listening on 127.0.0.1:" "$work/relay.err" ||
  fail "relay did not start"
await grep -q "listening on 127.0.0.1:" "$work/service.err" ||
  fail "service did not start"
export SOLVANEXUS_RELAY_ADDRESS=127.0.0.1
SOLVANEXUS_RELAY_PORT=$(port_of "$work/relay.err")
export SOLVANEXUS_RELAY_PORT
export SOLVANEXUS_SERVICE_HOST=127.0.0.1 SOLVANEXUS_SERVICE_CA="$work/ca/root.pem"
SOLVANEXUS_SERVICE_PORT=$(port_of "$work/service.err")
export SOLVANEXUS_SERVICE_PORT

# The Host's screen carries a marker window with a text field.
start_on host "${probe[@]}" marker "$work/typed.txt"
for side in host viewer; do
  start_on $side "$program"
done
window() { on "$1" xdotool search --onlyvisible --name "^$2" | head -n1; }
active() { [[ $(on "$1" xdotool getactivewindow) == "$2" ]]; }
for side in host viewer; do
  await window $side Solvanexus || fail "no main window on the $side"
done
host_win=$(window host Solvanexus)
viewer_win=$(window viewer Solvanexus)
logged() { logs "$1" | grep -Eq "$2"; }
# Clicks at a point of a window (window coordinates).
click() { on "$1" xdotool mousemove --window "$2" "$3" "$4" click 1; }
clipboard() { on "$1" "${probe[@]}" clip-get; }
clipboard_is() { [[ $(clipboard "$1") == "$2" ]]; }
clips=0
set_clipboard() {
  clips=$((clips + 1))
  start_on "$1" "${probe[@]}" clip-set "$2" >"$work/clip-$clips"
  await grep -q ready "$work/clip-$clips" || fail "no clipboard text on the $1"
}
clipboard_matches() { [[ $(clipboard "$1") =~ $2 ]]; }

# Host: "Предоставить доступ", then the copy buttons of its ID and code. The
# ID shown is the public one ("G…"), which the Viewer resolves through the
# club service to the relay ID.
click host "$host_win" 158 315
await logged host "Internet ID [0-9A-F]{12}$" || fail "the Host got no Internet ID"
await logged host "Ожидание через VPS" || fail "the Host does not wait at the relay"
picture shared
click host "$host_win" 262 112
await clipboard_matches host '^[0-9A-Z]{4} [0-9A-Z]{4} [0-9A-Z]{4}$' ||
  fail "the ID was not copied: '$(clipboard host)'"
id=$(clipboard host)
[[ $id == G* ]] || fail "the Host shows '$id', not its public ID"
click host "$host_win" 241 244
await clipboard_matches host '^[0-9A-Z]{4} [0-9A-Z]{4}$' ||
  fail "the code was not copied: '$(clipboard host)'"
code=$(clipboard host)

# Viewer: the ID and code typed into the block rows, then "Подключиться".
click viewer "$viewer_win" 380 168
on viewer xdotool type --delay 20 "${id// /}"
click viewer "$viewer_win" 950 168
on viewer xdotool type --delay 20 "${code// /}"
picture typed
click viewer "$viewer_win" 452 244

# Host: the owner allows, with files and the clipboard.
await logged host "Партнёр через VPS подтвердил код" ||
  fail "the Host was not asked"
picture asked
click host "$host_win" 415 700
# "&Да" (Qt's Russian button text): Alt and the key that types "д" in the
# Russian layout (a key xdotool would have to map first arrives unmapped).
answer_yes() {
  await window host "$1" || fail "no question '$1'"
  local box
  box=$(window host "$1")
  on host setxkbmap -layout ru,us
  on host xdotool windowactivate --sync "$box" key alt+Cyrillic_de
  on host setxkbmap -layout us
}
await window host "Права: файлы" || fail "no question about files"
picture question
answer_yes "Права: файлы"
answer_yes "Права: буфер обмена"
await logged host "ИДЁТ УДАЛЁННОЕ УПРАВЛЕНИЕ" || fail "the Host does not stream"
await logged viewer "Подключено · управление" || fail "the Viewer is not connected"
picture connected

# See: the Host's marker shows in the Viewer's window, scaled down.
marker_box() {
  on viewer "${probe[@]}" shot "$work/view.png"
  read -r mx my mw mh count < <("${probe[@]}" box "$work/view.png" FF00AA)
  ((count > 10000 && mw < 400 && mh < 300))
}
await marker_box || fail "the Host's marker is not in the Viewer's window"
picture seen
# Control: a click into the marker's text field through the Viewer's window,
# then text typed there arrives in it on the Host.
on viewer xdotool mousemove $((mx + mw / 2)) $((my + mh / 2)) click 1
on viewer xdotool type --delay 20 "$typed"
field_holds() { [[ $(cat "$work/typed.txt" 2>/dev/null) == "$1" ]]; }
await_field() {
  await field_holds "$1" ||
    fail "$2 '$1', the Host's field holds '$(cat "$work/typed.txt" 2>/dev/null)'"
}
await_field "$typed" typed
picture typed-remotely
# Ctrl+V in the Viewer's window pastes the Viewer's clipboard over the
# selected text: the text goes to the Host ahead of the paste keys.
set_clipboard viewer "$pasted"
on viewer xdotool key ctrl+a ctrl+v
await_field "$pasted" pasted
picture pasted
# The field is emptied, then the Host's layout becomes Russian first (Latin
# second) and the keys type Russian there.
on viewer xdotool key ctrl+a BackSpace
await_field "" emptied
on host setxkbmap -layout ru,us
on viewer xdotool type --delay 20 "$russian_keys"
await_field "$russian" "typed in Russian"
picture typed-russian
on host setxkbmap -layout us

# Chat: a line each way, pasted into the input (xdotool loses Cyrillic
# letters it types on a busy display). The receiving transcript is copied
# for reading.
chat_line() {
  local from=$1 to=$2 text=$3
  local main
  main=$(window "$from" Solvanexus)
  click "$from" "$main" 551 26
  await window "$from" "Solvanexus · Чат" || fail "no chat window on the $from"
  local input
  input=$(window "$from" "Solvanexus · Чат")
  await active "$from" "$input" || fail "the chat window is not active"
  set_clipboard "$from" "$text"
  on "$from" xdotool key ctrl+v Return
  await window "$to" "Solvanexus · Чат" || fail "the chat did not open on the $to"
  local chat
  chat=$(window "$to" "Solvanexus · Чат")
  on "$to" xdotool windowactivate --sync "$chat"
  transcript_has() {
    click "$to" "$chat" 100 120
    on "$to" xdotool key ctrl+a ctrl+c
    clipboard "$to" | grep -qF "$text"
  }
  await transcript_has || fail "'$text' did not reach the $to's chat"
}
# "Чат" at 521 (60 wide) and "Файлы / текст" at 589 (128 wide) in the top
# bar: at 1200 pixels its buttons close up to leave the status text room.
chat_line viewer host "$chat_from_viewer"
chat_line host viewer "$chat_from_host"
picture chat

# Clipboard text each way.
clip_to() {
  local from=$1 to=$2 text=$3
  set_clipboard "$from" "$text"
  await clipboard_is "$to" "$text" || fail "'$text' did not reach the $to's clipboard"
}
clip_to host viewer "$clip_from_host"
clip_to viewer host "$clip_from_viewer"

# A file each way through the Viewer's exchange window: upload from its
# Downloads folder, download from the Host's.
head -c 150000 /dev/urandom >"$work/viewer/home/Downloads/to-host.bin"
head -c 90000 /dev/urandom >"$work/host/home/Downloads/from-host.bin"
click viewer "$viewer_win" 653 26
await window viewer "Solvanexus · Файлы" || fail "no exchange window"
exchange=$(window viewer "Solvanexus · Файлы")
# 1000 x 620: the local list at (16, 80), the remote one at (511, 80), the
# upload button at (16, 502), the download button at (511, 502).
same() { cmp -s "$1" "$2"; }
# Sends the first file of SIDE's local list from its exchange window WIN and
# waits until FROM and TO are the same.
send_first_file() {
  local side=$1 win=$2 from=$3 to=$4
  click "$side" "$win" 100 92
  click "$side" "$win" 96 518
  await same "$from" "$to"
}
send_first_file viewer "$exchange" "$work/viewer/home/Downloads/to-host.bin" \
  "$work/host/home/Downloads/to-host.bin" || fail "upload did not arrive"
picture uploaded
# The partner's first file by name.
click viewer "$exchange" 600 92
click viewer "$exchange" 591 518
await same "$work/host/home/Downloads/from-host.bin" \
  "$work/viewer/home/Downloads/from-host.bin" || fail "download did not arrive"
picture downloaded
# The Host sends a file from its own exchange window; its name comes first
# in the Host's list.
head -c 70000 /dev/urandom >"$work/host/home/Downloads/by-host.bin"
click host "$host_win" 653 26
await window host "Solvanexus · Файлы" || fail "no exchange window on the Host"
host_exchange=$(window host "Solvanexus · Файлы")
send_first_file host "$host_exchange" "$work/host/home/Downloads/by-host.bin" \
  "$work/viewer/home/Downloads/by-host.bin" || fail "the Host's file did not arrive"
picture sent-by-host

# Closes the session's chat and exchange windows of one side.
close_windows() {
  local name win
  for name in "Solvanexus · Чат" "Solvanexus · Файлы"; do
    win=$(window "$1" "$name" || true)
    [[ -z $win ]] || on "$1" xdotool windowactivate --sync "$win" key alt+F4
  done
}
# Ends the Viewer's session with F12 and waits until both sides are idle.
end_session() {
  close_windows viewer
  close_windows host
  on viewer xdotool windowactivate --sync "$viewer_win" key F12
  await logged viewer "Сеанс завершён" || fail "the Viewer did not end"
  await logged host "Сеанс завершён" || fail "the Host did not end"
}
# More than N lines of SIDE's log match the pattern: logged_more SIDE N RE.
logged_more() { (($(logs "$1" | grep -Ec "$3") > $2)); }
# Host: shares again; its code is copied into `code`.
share_again() {
  local lines
  lines=$(logs host | grep -c "Ожидание через VPS")
  click host "$host_win" 158 315
  await logged_more host "$lines" "Ожидание через VPS" ||
    fail "the Host does not wait at the relay again"
  click host "$host_win" 241 244
  await clipboard_matches host '^[0-9A-Z]{4} [0-9A-Z]{4}$' ||
    fail "the code was not copied: '$(clipboard host)'"
  code=$(clipboard host)
}
# Viewer: the code pasted into its row (the ID is in place), "Подключиться";
# the Host's owner allows without files or clipboard.
connect_viewer() {
  local lines
  lines=$(logs viewer | grep -c "Подключено · управление")
  set_clipboard viewer "${code// /}"
  click viewer "$viewer_win" 950 168
  on viewer xdotool key ctrl+v
  click viewer "$viewer_win" 452 244
  await window host "Права: файлы" ||
    { click host "$host_win" 415 700 && await window host "Права: файлы"; } ||
    fail "the Host was not asked ($1)"
  on host xdotool key Escape
  await window host "Права: буфер обмена" || fail "no clipboard question ($1)"
  on host xdotool key Escape
  await logged_more viewer "$lines" "Подключено · управление" ||
    fail "the Viewer did not connect ($1)"
}

# The recent card: the public ID as given, not the session's relay ID.
recent="$work/viewer/home/.local/share/Solvanexus-Support/native-recent-v1.txt"
[[ $(head -n1 "$recent") == "I:${id// /}" ]] ||
  fail "the recent list holds '$(head -n1 "$recent")', not I:${id// /}"
end_session
share_again
# Choosing the card puts the ID in place and empties the code.
click viewer "$viewer_win" 420 430
picture card-chosen
connect_viewer "from the recent card"
picture reconnected
end_session

# The club's agent: signs in, finds the pending computer's code and
# approves it; the answer names the permanent ID.
service_call() {
  curl -sS --fail --cacert "$work/ca/root.pem" "${@:2}" \
    "https://127.0.0.1:$SOLVANEXUS_SERVICE_PORT/accounts/client/$1/"
}
field() { tr '&' '\n' | sed -n "s/^$1=//p"; }
click host "$host_win" 158 559
await window host "Компьютер клуба" || fail "no enrolment window"
enrolment=$(window host "Компьютер клуба")
click host "$enrolment" 475 65
token=$(service_call login -d username=$club --data-urlencode \
  "password=$club_password" | field token)
[[ -n $token ]] || fail "the agent could not sign in"
device_code() {
  device_code=$(service_call device-list -d "" \
    -H "Authorization: Bearer $token" | field code_0)
  [[ -n $device_code ]]
}
await device_code || fail "the computer asked for no code"
heartbeats() { grep -c "device-heartbeat/ 200" "$work/service.err" || true; }
heartbeats_after() { (($(heartbeats) > $1)); }
before=$(heartbeats)
permanent=$(service_call device-approve -H "Authorization: Bearer $token" \
  -d code="$device_code" | field id)
[[ $permanent =~ ^K[0-9A-F]{11}$ ]] || fail "no permanent ID: '$permanent'"
# The Host learns of the approval with its next heartbeat (every 15 s).
await heartbeats_after "$before" || fail "no heartbeat after approval"
on host xdotool windowactivate --sync "$enrolment" key alt+F4
picture enrolled
share_again

# Viewer: signs in to the club's account, then connects by the permanent ID.
click viewer "$viewer_win" 158 601
on viewer xdotool type --delay 20 "$club"
on viewer xdotool key Tab
on viewer xdotool type --delay 20 "$club_password"
on viewer xdotool key Return
await grep -q "login/ 200" "$work/service.err" || fail "the Viewer did not sign in"
sleep 0.5
click viewer "$viewer_win" 114 65
set_clipboard viewer "$permanent"
click viewer "$viewer_win" 380 168
on viewer xdotool key ctrl+v
picture permanent-typed
connect_viewer "by the permanent ID"
picture permanent-connected
grep -q "device-resolve/ 200" "$work/service.err" ||
  fail "the Viewer did not resolve the permanent ID"
echo "session checks passed"
