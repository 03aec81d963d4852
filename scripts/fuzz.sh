#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) in
# the tree build-fuzz and runs each one from its seed corpus (fuzz/corpus/<target>/).
#   scripts/fuzz.sh                  the short run: a fixed number of runs each
#   scripts/fuzz.sh --runs 1000      a short run of 1000 runs each
#   scripts/fuzz.sh --time 600       each target for 600 seconds; new inputs are kept in
#                                    build-fuzz/corpus/<target>/ for the next long run
#   scripts/fuzz.sh [...] at_text    only the targets named
#   scripts/fuzz.sh --tests          the test command's stage: the whole tree is built (every
#                                    program and test suite, with the sanitizers), every test
#                                    runs under them (the random session of the real program
#                                    among them), then the short run
#   scripts/fuzz.sh --live 1,2,3 2000  only a random session of the real dialer on a private X
#                                    desktop, under the sanitizers: these seeds, this many
#                                    actions each (logs and pictures in build-fuzz/live/long)
# A crash, hang, leak or undefined behaviour stops the run; the input is written to
# build-fuzz/artifacts/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree="$here/build-fuzz"
runs=""
# Runs of the short run; the slower targets (a dialog with its windows, a device plugged and
# unplugged per input) take fewer.
declare -A short_runs=([dialog]=200 [driver_usb]=150)
seconds=""
tests=""
live_seeds=""
targets=()
while (($#)); do
  case "$1" in
    --tests) tests=1; shift ;;
    --time) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --live) live_seeds=$2; live_actions=$3; shift 3 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cd "$here/fuzz" && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi

"$here/scripts/setup.sh"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
  # The test programs' precompiled headers are cached only with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Warnings are errors here. Optimised a little (the fuzzers run faster, the tests too), with
# assertions kept and line tables only.
CC=clang CXX=clang++ cmake -S "$here" -B "$tree" -G Ninja "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKEV_FUZZ=ON \
  -DKEV_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS=-Werror >/dev/null
jobs=${KEV_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ -n "$live_seeds" ]; then
  cmake --build "$tree" -j "$jobs" --target Kevlon medium
  exec python3 -B "$here/dialer/shell/live/random_session.py" --bin "$tree/bin" \
    --out "$tree/live/long" --seeds "$live_seeds" --actions "$live_actions"
fi
if [ -n "$tests" ]; then
  # Everything, then every test suite under the sanitizers, then the random session of the
  # real program on its own (build-fuzz/live).
  t0=$SECONDS
  cmake --build "$tree" -j "$jobs"
  echo "== clang tree build: $((SECONDS - t0)) s"
  t0=$SECONDS
  ctest --test-dir "$tree" -j "$jobs" -LE "tour|live" --output-on-failure --timeout 600
  echo "== clang tree tests: $((SECONDS - t0)) s"
  t0=$SECONDS
  ctest --test-dir "$tree" -L live --output-on-failure
  echo "== clang tree random live session: $((SECONDS - t0)) s"
else
  # Only the targets and what they link.
  cmake --build "$tree" -j "$jobs" --target fuzz_targets
fi

mkdir -p "$tree/artifacts"
fuzz_start=$SECONDS
for t in "${targets[@]}"; do
  seeds="$here/fuzz/corpus/$t"
  if [ -n "$seconds" ]; then
    work="$tree/corpus/$t"
    limit=(-max_total_time="$seconds")
  else
    work=$(mktemp -d)
    limit=(-runs="${runs:-${short_runs[$t]:-400}}" -seed=1)
  fi
  mkdir -p "$work"
  echo "== fuzz $t"
  # New inputs go to the first folder, never to the seeds kept in the repository.
  status=0
  "$tree/bin/${t}_fuzz" "${limit[@]}" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$tree/artifacts/$t-" "$work" "$seeds" \
    >"$tree/$t.log" 2>&1 || status=$?
  grep -E '^(INFO: seed corpus|stat::number_of_executed_units|stat::new_units_added|Done )' \
    "$tree/$t.log" || true
  [ -n "$seconds" ] || rm -rf "$work"
  if [ "$status" != 0 ]; then
    tail -60 "$tree/$t.log"
    echo "fuzz: $t failed (exit $status); its log is $tree/$t.log, the input in $tree/artifacts/"
    exit 1
  fi
done
[ -z "$tests" ] || echo "== fuzz runs: $((SECONDS - fuzz_start)) s"
