#!/bin/sh
# with_test_keyring.sh PROGRAM [ARGS...]: runs PROGRAM in a private D-Bus
# session whose Secret Service is a fresh gnome-keyring, unlocked with a test
# password, under a throw-away HOME. Exits 77 (skipped) when the daemon
# cannot start here.
set -eu
skip() {
  echo "SKIPPED: $1; the Secret Service test did not run" >&2
  exit 77
}
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run" "$home/data" "$home/config"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" SX_TEST_KEYRING=1
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
dbus-run-session -- sh -c '
  printf %s sx-test-password |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
    exit 77
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || exit 77
    sleep 0.1
  done
  "$@"
' sh "$@" 2>&1 || {
  status=$?
  [ "$status" -eq 77 ] && skip "gnome-keyring-daemon did not start"
  exit "$status"
}
