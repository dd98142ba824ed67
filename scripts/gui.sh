#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main window (arguments go to marovin-gui).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh" >/dev/null
# Without a display the window still runs, drawn off-screen.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "marovin-gui: no display found; running off-screen (QT_QPA_PLATFORM=offscreen)" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$here/build/marovin-gui" "$@"
