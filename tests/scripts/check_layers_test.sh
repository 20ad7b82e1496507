#!/usr/bin/env bash
# Holds the layer script to its word on a small tree: it passes includes that follow the
# layer order (down, within a layer, to headers outside every layer) and fails on one
# that runs upward or sideways, naming the file and line.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$tree/src/base" "$tree/src/mid/testing" "$tree/src/left" "$tree/src/right"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
trovane_layer(base base)
trovane_layer(mid mid DEPS trovane_base)
trovane_layer(left left DEPS trovane_mid
  fmt::fmt)
trovane_layer(right right DEPS trovane_mid LIBS Threads::Threads
  SQLite::SQLite3)
CMAKE
echo '#pragma once' >"$tree/src/base/a.hpp"
printf '#include "base/a.hpp"\n#include <vector>\n' >"$tree/src/mid/b.hpp"
printf '#include "mid/b.hpp"\n' >"$tree/src/mid/testing/helper.hpp"
printf '#include "mid/testing/helper.hpp"\n#include "base/a.hpp"\n#include "generated/data.hpp"\n' >"$tree/src/left/c.cpp"
printf '#include "mid/b.hpp"\n' >"$tree/src/right/d.cpp"
printf '#include "left/c.hpp"\n' >"$tree/src/main.cpp"

out=$(bash "$script" "$tree" 2>&1) || fail "a tree in layer order was refused: $out"

# Each planted include must be refused, and the message must name where it stands.
planted=(
  "base/a.hpp|#include \"mid/b.hpp\"|src/base/a.hpp:2: layer base includes \"mid/b.hpp\""
  "mid/b.hpp|  #  include \"left/c.hpp\"|src/mid/b.hpp:3: layer mid includes \"left/c.hpp\""
  "right/d.cpp|#include \"left/c.hpp\"|src/right/d.cpp:2: layer right includes \"left/c.hpp\""
  "mid/testing/helper.hpp|#include \"right/e.hpp\"|src/mid/testing/helper.hpp:2: layer mid includes \"right/e.hpp\""
)
for row in "${planted[@]}"; do
  IFS='|' read -r file line expected <<<"$row"
  cp "$tree/src/$file" "$tree/keep"
  echo "$line" >>"$tree/src/$file"
  if out=$(bash "$script" "$tree" 2>&1); then
    fail "$file: the planted include $line was let through"
  elif [[ "$out" != *"$expected"* ]]; then
    fail "$file: the refusal does not name the include: $out"
  fi
  mv "$tree/keep" "$tree/src/$file"
done

out=$(bash "$script" "$tree" 2>&1) || fail "the tree was refused after the planted includes were taken out: $out"
if [ "$failures" -eq 0 ]; then echo "check_layers_test: all cases passed"; fi
exit $((failures > 0))
