#!/usr/bin/env bash
# Checks that every #include of the library's folders names a header of its
# own folder or of a folder it builds on (the layers below), and fails with
# file:line for each one that runs up or sideways. Includes name the file
# only (every folder is on the include path), so a header is known by its
# file name, which must be unique across the folders.
#
# The upward includes that exist today are listed in ALLOWED below, so the
# check holds from now on; an entry whose include is gone fails the check
# too, so the list only shrinks, to empty once the layering work is done.
#   scripts/check-layers.sh          check, print the count of upward includes
#   scripts/check-layers.sh --list   also print each allowed upward include
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers, lowest first: a folder, then after ":" the folders it builds
# on directly (whatever those build on is allowed too). A line without ":"
# builds on the line above it.
LAYERS='
Platform/Rtl              :
Platform/Db               : Platform/Rtl
Platform/Dbx              : Platform/Db
Platform/Ado              : Platform/Db
Platform/Gui              : Platform/Db
Common/Source/Base        : Platform/Rtl
Common/Source/Text        : Common/Source/Base
Common/Source/Writers     : Common/Source/Base
Common/Source/RecordStore : Common/Source/Text
Common/Source/TypeMap     : Common/Source/RecordStore
Common/Source/DataSet     : Common/Source/RecordStore Common/Source/Writers Platform/Db
Source/Core               : Common/Source/TypeMap Platform/Db
Source/Values
Source/MetaModel
Source/Keys
Source/Entities
Source/Mapping
Source/Dialects
Source/Query
Source/Providers          : Source/Query Platform/Dbx Platform/Ado
Source/Caches
Source/Contexts
Source/DataSets           : Source/Contexts Common/Source/DataSet
Source/Startup
'

# The upward includes allowed for now: the including file and the header it
# names.
ALLOWED='
Source/Caches/Ferrin.Cache.Items.cpp Ferrin.Context.h
Source/Mapping/Ferrin.MetaEntity.cpp Ferrin.EntityContext.h
Source/Query/Ferrin.Linq.Calculator.cpp Ferrin.Cache.h
Source/Query/Ferrin.Linq.Compiler.cpp Ferrin.Context.h
Source/Query/Ferrin.Linq.Compiler.cpp Ferrin.DataProvider.h
Source/Query/Ferrin.Linq.Compiler.cpp Ferrin.EntityConnection.h
Source/Query/Ferrin.Linq.cpp Ferrin.Context.h
'

list=0
[[ ${1:-} == --list ]] && list=1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%s\n' "$LAYERS" | sed -e 's/#.*//' -e '/^[[:space:]]*$/d' >"$tmp/layers"
printf '%s\n' "$ALLOWED" | sed -e 's/#.*//' -e '/^[[:space:]]*$/d' >"$tmp/allowed"

# Every folder that holds sources must be a layer, so a new folder is
# checked from its first file.
folders=$(awk '{ print $1 }' "$tmp/layers")
status=0
for top in Platform Common/Source Source; do
  while IFS= read -r dir; do
    if ! grep -qxF "$dir" <<<"$folders"; then
      echo "$dir: a folder of sources in no layer (add it to LAYERS in $0)" >&2
      status=1
    fi
  done < <(find "$top" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.def' \) -printf '%h\n' | sort -u)
done

# The headers of each layer (folder, file name) and its include lines
# (folder, file, line, included name).
for dir in $folders; do
  [[ -d $dir ]] || { echo "$dir: a layer whose folder does not exist" >&2; status=1; continue; }
  find "$dir" -maxdepth 1 -type f \( -name '*.h' -o -name '*.def' \) -printf "$dir %f\n"
done >"$tmp/headers"
for dir in $folders; do
  [[ -d $dir ]] || continue
  { find "$dir" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.def' \) -print0 |
    xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' /dev/null || true; } |
    sed -E "s|^([^:]*):([0-9]+):.*#[[:space:]]*include[[:space:]]*\"([^\"]+)\".*|$dir \1 \2 \3|"
done >"$tmp/includes"

awk -v list="$list" -v self="$0" '
  FILENAME == ARGV[1] {                       # layers
    layer = $1; order[++count] = layer; known[layer] = 1
    colon = 0
    for (i = 2; i <= NF; i++) if ($i == ":") colon = i
    if (!colon) { if (count > 1) uses[layer, order[count - 1]] = 1 }
    else for (i = colon + 1; i <= NF; i++) {
      if (!($i in known)) { printf "%s: builds on %s, which is not listed above it\n", layer, $i > "/dev/stderr"; bad = 1 }
      uses[layer, $i] = 1
    }
    next
  }
  FILENAME == ARGV[2] { allowed[$1 " " $2] = 0; allowedCount++; next }   # allowed upward includes
  FILENAME == ARGV[3] {                       # headers
    if (($2 in owner) && owner[$2] != $1) {
      printf "%s: a header name in both %s and %s\n", $2, owner[$2], $1 > "/dev/stderr"; bad = 1
    }
    owner[$2] = $1; next
  }
  {                                           # includes: layer file line name
    if (!closed) {
      # What each layer may include: the closure of "builds on".
      for (a = 1; a <= count; a++) for (b = 1; b < a; b++)
        if ((order[a], order[b]) in uses)
          for (c = 1; c < b; c++) if ((order[b], order[c]) in uses) uses[order[a], order[c]] = 1
      closed = 1
    }
    name = $4; sub(/.*\//, "", name)
    if (!(name in owner)) next                # a system, generated or test header
    to = owner[name]; from = $1
    if (to == from || ((from, to) in uses)) next
    key = $2 " " name
    if (key in allowed) {
      allowed[key]++; up++; arrow[from " -> " to]++
      if (list) printf "allowed: %s:%s: %s (%s) from %s\n", $2, $3, name, to, from
      next
    }
    printf "%s:%s: includes %s of %s, which %s does not build on\n", $2, $3, name, to, from
    bad = 1; up++; arrow[from " -> " to]++
  }
  END {
    for (key in allowed) if (allowed[key] == 0) {
      printf "allowed upward include no longer found, take it off ALLOWED in %s: %s\n", self, key
      bad = 1
    }
    arrows = 0
    for (a in arrow) arrows++
    printf "%d upward includes in %d folder arrows (%d allowed for now)\n", up, arrows, length(allowed)
    if (list) for (a in arrow) printf "  %s: %d\n", a, arrow[a] | "sort"
    exit bad
  }
' "$tmp/layers" "$tmp/allowed" "$tmp/headers" "$tmp/includes" || status=1

exit $status
