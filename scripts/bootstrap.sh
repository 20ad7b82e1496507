#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need and the browser tests' npm
# packages; does nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  nlohmann-json3-dev libboost1.81-dev libcli11-dev libfmt-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev jq sqlite3
  unicode-data chromium nodejs fonts-wqy-microhei clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm comes with some builds of the nodejs package (which then conflicts with Debian's
# npm), so it is asked for only when the command is missing.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt_get=(apt-get)
  else
    apt_get=(sudo apt-get)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${apt_get[@]}" update -q
  "${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser tests' npm packages, from the committed lock file (tests/browser).
bash "$(dirname "$0")/../tests/browser/install_deps.sh"
