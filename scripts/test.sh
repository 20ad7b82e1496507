#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer, runs them,
# then runs each fuzz target for a short fixed time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/bootstrap.sh"
jobs=$(nproc)

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTROVANE_SANITIZE=ON -DTROVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"

fuzz_seconds=${TROVANE_FUZZ_SECONDS:-20}
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name%_fuzz}"
  echo "fuzzing $name for ${fuzz_seconds}s"
  args=("-max_total_time=$fuzz_seconds" "-rss_limit_mb=2048" "-timeout=10" "-artifact_prefix=$build/fuzz-$name-" "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  "$target" "${args[@]}" >"$build/$name.log" 2>&1 || { tail -50 "$build/$name.log"; exit 1; }
  tail -1 "$build/$name.log"
done
echo "all tests passed"
