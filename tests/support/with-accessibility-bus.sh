#!/usr/bin/env bash
# Runs a command on a virtual X display, in a private session bus with the accessibility bus
# already up, so that Qt's bridge to it becomes active as the command starts rather than
# whenever something else asks for the bus. Every process it starts ends with it.
set -euo pipefail
if [[ -z "${KORVALA_INSIDE_SESSION:-}" ]]; then
  export KORVALA_INSIDE_SESSION=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- "$0" "$@"
fi
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [[ -x "$candidate" ]] && launcher=$candidate && break
done
if [[ -z "$launcher" ]]; then
  echo "with-accessibility-bus: at-spi-bus-launcher is not installed (at-spi2-core)" >&2
  exit 1
fi
"$launcher" --launch-immediately &
bus=$!
trap 'kill "$bus" 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"; then
    break
  fi
  sleep 0.05
done
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 KORVALA_EXPECT_ACCESSIBILITY=1
"$@"
