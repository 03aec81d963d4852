#!/usr/bin/env bash
# Builds the dialer and starts it with a simulated modem plugged in. On a fresh machine root
# the medium's setup program installs the driver packages first (once).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# A tree of its own, optimised a little and without debugging information: it builds about a
# sixth faster than the test command's tree (build), which a person debugs in.
build=${KEVLON_BUILD_DIR:-$here/build-run}
"$here/scripts/setup.sh"
# Only what runs: the dialer with what it loads (its language module, the driver images, the
# installation library, the simulated modem's module) and the medium whose setup program
# installs the driver packages.
echo "Building the dialer and the installation medium in $build (the first build takes a few minutes)..."
KEV_TARGETS="Kevlon kevlon_simmodem medium" "$here/scripts/build.sh" "$build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG"
export KEVLON_MACHINE_ROOT=${KEVLON_MACHINE_ROOT:-$HOME/.local/share/kevlon-machine}
# The machine root and all in it are the user's alone (the programs make their own files
# private; the umask here covers only the copies this script makes).
(umask 077 && mkdir -p "$KEVLON_MACHINE_ROOT")
if [ ! -f "$KEVLON_MACHINE_ROOT/medium/Installation/64bit/Setup.exe" ]; then
  # The medium as the launcher offers it; its setup program installs the packages.
  rm -rf "$KEVLON_MACHINE_ROOT/medium"
  (umask 077 && cp -r "$build/bin/medium" "$KEVLON_MACHINE_ROOT/medium")
  if ! "$KEVLON_MACHINE_ROOT/medium/Installation/64bit/Setup.exe"; then
    rm -rf "$KEVLON_MACHINE_ROOT/medium"
    echo "Installing the driver packages failed." >&2
    exit 1
  fi
fi
KEVLON_SIMULATED_MODEM=${KEVLON_SIMULATED_MODEM:-default} exec "$build/bin/Kevlon" "$@"
