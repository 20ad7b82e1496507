#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer its own layer does not build on.
# The layers and what each builds on are read from the trovane_layer(...) lines of CMakeLists.txt.
#
# Usage: check_layers.sh [ROOT]   (ROOT defaults to the repository holding this script)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cmake_file="$root/CMakeLists.txt"
[ -f "$cmake_file" ] || { echo "check_layers: no $cmake_file" >&2; exit 2; }

# One line per layer: "name dir dep dep ...", with the trovane_ prefix taken off the deps.
layers=$(tr '\n' ' ' <"$cmake_file" | grep -oE 'trovane_layer\([^)]*\)' |
  sed -E 's/^trovane_layer\(//; s/\)$//; s/\b(DEPS|LIBS|RECURSE)\b//g; s/\btrovane_//g' |
  awk '{ line = $1 " " $2; for (i = 3; i <= NF; ++i) if ($i !~ /::/) line = line " " $i; print line }')
[ -n "$layers" ] || { echo "check_layers: no trovane_layer lines in $cmake_file" >&2; exit 2; }

# Every include of a project header, as "file<TAB>line<TAB>included path".
includes=$(cd "$root/src" && grep -rnE --include='*.cpp' --include='*.hpp' --include='*.inc' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . |
  sed -E 's|^\./||; s|^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*|\1\t\2\t\3|')

awk -v layers="$layers" -F'\t' '
  BEGIN {
    n = split(layers, rows, "\n")
    for (r = 1; r <= n; ++r) {
      k = split(rows[r], f, " ")
      name = f[1]; dir[name] = f[2]; names[r] = name
      deps[name] = ""
      for (i = 3; i <= k; ++i) deps[name] = deps[name] " " f[i]
    }
    # What each layer may reach: itself and everything it builds on, directly or not.
    for (r = 1; r <= n; ++r) {
      name = names[r]; reach[name, name] = 1
      todo = deps[name]
      while (todo != "") {
        sub(/^ +/, "", todo)
        if (todo == "") break
        split(todo, t, " "); d = t[1]; sub(/^[^ ]+/, "", todo)
        if ((name, d) in reach) continue
        reach[name, d] = 1; todo = todo " " deps[d]
      }
    }
  }
  # The layer a path belongs to: the one whose folder is the longest prefix of it.
  function layer_of(path,    r, best, len) {
    best = ""; len = -1
    for (r = 1; r <= n; ++r) {
      d = dir[names[r]] "/"
      if (substr(path, 1, length(d)) == d && length(d) > len) { best = names[r]; len = length(d) }
    }
    return best
  }
  {
    from = layer_of($1)
    if (from == "") next            # main.cpp and other files outside every layer
    to = layer_of($3)
    if (to == "") next              # a header outside every layer (generated, third party)
    if (!((from, to) in reach)) {
      printf "src/%s:%s: layer %s includes \"%s\" of layer %s, which it does not build on\n", $1, $2, from, $3, to
      bad = 1
    }
  }
  END { exit bad ? 1 : 0 }
' <<<"$includes" || { echo "check_layers: includes against the layer order (see above)" >&2; exit 1; }
echo "check_layers: every include follows the layer order"
