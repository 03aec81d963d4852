#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh <build-dir> [extra cmake args...]
# KEV_JOBS sets the parallel jobs, KEV_TARGETS the targets (default: everything).
# Compiles through ccache when it is there (the cache lives outside the tree and is shared
# by every checkout of the repository on this machine).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
  # The test programs' precompiled headers are cached only with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
# KEV_TARGETS names the targets to build (all when empty).
targets=()
for t in ${KEV_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${KEV_JOBS:-$(nproc)}" "${targets[@]}"
