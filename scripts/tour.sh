#!/usr/bin/env bash
# A headless tour of the dialer's windows: builds what it needs, then runs the dialer on the
# simulated modem through a scripted path in a fresh temporary machine root (the medium's setup
# program installs the driver packages there) and writes a picture of each state into the
# folder (default build/tour). Prints one line per state; exits 0 only when every state came.
#   ./scripts/tour.sh [folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KEVLON_BUILD_DIR:-$here/build}
out=${1:-$build/tour}
"$here/scripts/setup.sh"
mkdir -p "$build"
if ! KEV_TARGETS="kevlon_tour" "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$build/tour-build.log" 2>&1; then
  cat "$build/tour-build.log" >&2
  echo "Building the tour failed." >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen exec "$build/bin/kevlon_tour" "$out"
