#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them,
# runs each fuzz target for a short fixed time, runs the tests of the threaded parts
# (server, settings file, parallel readers) under ThreadSanitizer, and runs the
# end-to-end tests once more against an optimised Release binary. Every build treats a
# warning as an error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/bootstrap.sh"
jobs=${TROVANE_JOBS:-$(nproc)}

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTROVANE_SANITIZE=ON -DTROVANE_FUZZ=ON \
  -DTROVANE_WERROR=ON >/dev/null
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

# ThreadSanitizer: only the binaries whose tests run threads, and only those tests: the
# web server end to end, the settings file, the parallel helper, and the readers and
# writers that work a file on several threads (Claude Code listing, export and import,
# the .vintu file, OpenCode reading, Codex reading).
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTROVANE_TSAN=ON -DTROVANE_WERROR=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target trovane e2e_tests platform_tests settings_tests claude_tests \
  format_tests opencode_tests codex_tests
threaded='^(WebServer|WebServerLimits|WebConcurrency|SettingsFile|ConfigText|Parallel|BlockWriter|ClaudeRecordBatches|'
threaded+='ClaudeListing|ClaudeReading|ClaudeImport|VintuFile|VintuLines|VintuLineReader|VintuReaderTest|'
threaded+='ExportTest|ImportTest|OpenCodeReading|CodexRolloutReader|CodexReading)\.'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -R "$threaded"

# The binary as it ships: every end-to-end test once against a Release build.
release="$root/build/release"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTROVANE_WERROR=ON >/dev/null
cmake --build "$release" -j "$jobs" --target trovane e2e_tests
ctest --test-dir "$release" --output-on-failure -j "$jobs" -L e2e
echo "all tests passed"
