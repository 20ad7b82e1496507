#!/usr/bin/env bash
# Fails when a C++ file of the tree is not laid out as .clang-format says, naming the
# files; run by ctest, so that the style stays the machine's job rather than a reviewer's.
set -euo pipefail

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/bootstrap.sh installs it)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h')
else
  mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.hpp' -o -name '*.h' 2>/dev/null)
fi
# One run over every file; each line out of place is reported as FILE:LINE:COL: error.
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  printf 'not in the code style (clang-format -i FILE lays it out):\n' >&2
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  exit 1
fi
echo "${#files[@]} files in the code style"
