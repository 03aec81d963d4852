#!/usr/bin/env bash
# Builds and runs every test: once in the normal tree (GCC), once under AddressSanitizer and
# UndefinedBehaviorSanitizer in a clang tree that also holds the fuzz targets (the whole
# project builds there warning-free, and a short run of every fuzz target follows), and every
# suite again under ThreadSanitizer in a third tree (GCC).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Line tables are enough for the sanitizers' and the failures' stack traces, and build and
# link much faster than full debugging information.
light=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1")
start=$SECONDS
# Each stage prints the time the one before it took.
stage_name="" stage_start=$SECONDS
stage() {
  [ -z "$stage_name" ] || echo "== $stage_name: $((SECONDS - stage_start)) s"
  stage_name=$1 stage_start=$SECONDS
  echo "== $1 (at $((SECONDS - start)) s)"
}

stage "package set-up"
"$here/scripts/setup.sh"

stage "format"
"$here/scripts/check-format.sh"

stage "build (RelWithDebInfo)"
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${light[@]}"
stage "the normal tree's tests"
ctest --test-dir "$here/build" -j "$jobs" -LE "tour|live" --output-on-failure --timeout 300

# Alone, so that the real program's waits are not stretched by a full machine.
stage "the live walk: the real dialer on a private X desktop, driven by X events"
ctest --test-dir "$here/build" -L live --output-on-failure --timeout 600

stage "clang tree: build, tests under address and undefined-behaviour sanitizers, fuzz targets"
KEV_JOBS=$jobs "$here/scripts/fuzz.sh" --tests

stage "the ThreadSanitizer tree's build"
# Optimised a little: the tests run about a third faster under the sanitizer than unoptimised,
# for a few per cent more compile time; assertions stay.
# Qt from the distribution is not built with the sanitizer: its thread pool is ignored by it
# and no thread of ours calls into Qt (see scripts/tsan.supp), so every report is read.
KEV_TARGETS="platform_core_tests platform_ui_tests platform_ddk_tests platform_ras_tests
  platform_devinst_tests sim_tests engine_tests ui_tests dialup_tests messages_tests
  contacts_tests shell_tests driver_tests driver_e2e_tests installer_tests launcher_tests
  tools_tests" \
  "$here/scripts/build.sh" "$here/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DKEV_TSAN=ON \
  -DKEV_BENCHMARKS=OFF "${light[@]}" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
stage "the ThreadSanitizer tree's tests"
tsan_logs="$here/build-tsan/tsan-logs"
rm -rf "$tsan_logs"
mkdir -p "$tsan_logs"
tsan_status=0
TSAN_OPTIONS="halt_on_error=1 print_suppressions=1 suppressions=$here/scripts/tsan.supp log_path=$tsan_logs/tsan" \
  ctest --test-dir "$here/build-tsan" -j "$jobs" -LE "tour|live" -E "NOT_BUILT" \
  --output-on-failure --timeout 600 || tsan_status=$?
# The reports (in the logs, not in the tests' output), then the suppressions that fired with
# their counts: none is kept, so one that fires is new and its report unread.
python3 -B "$here/scripts/tsan_fired.py" "$tsan_logs" || tsan_status=1
[ "$tsan_status" = 0 ]

stage "done"
echo "== the whole test command: $((SECONDS - start)) s"
