#!/usr/bin/env bash
# Builds the dialer and starts it with a simulated modem plugged in.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x "$here/build/bin/Kevlon" ]; then
  KEVLON_SIMULATED_MODEM=${KEVLON_SIMULATED_MODEM:-default} exec "$here/build/bin/Kevlon"
fi
echo "The dialer program is not built yet; the libraries and tests are."
