#!/usr/bin/env bash
# Installs the browser tests' npm packages (playwright-core, which drives Debian's
# chromium and downloads no browser, and axe-core, the accessibility checks) from the
# committed lock file; does nothing while node_modules is newer than the lock.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
installed="$dir/node_modules/.package-lock.json"
if [ -f "$installed" ] && [ "$installed" -nt "$dir/package-lock.json" ]; then
  exit 0
fi
exec flock "$dir/.install.lock" bash -c '
  [ -f "$1" ] && [ "$1" -nt "$2/package-lock.json" ] && exit 0
  cd "$2" && npm ci --no-audit --no-fund --loglevel=error' _ "$installed" "$dir"
