#!/usr/bin/env bash
# Checks that every #include of the library's folders names a header of its
# own folder or of a folder it builds on (the layers below), and fails with
# file:line for each one that runs up or sideways. Includes name the file
# only (every folder is on the include path), so a header is known by its
# file name, which must be unique across the folders. A folder's Internal
# subfolder (its internal headers, docs/architecture.md, Public headers) is
# part of the folder here, with two rules of their own, since the public
# headers are all that an application sees: a header outside an Internal
# folder includes none inside one, and no exception class is declared
# inside one (an application catches the library's errors by class).
# The build refuses the same upward includes (each folder is a target that
# sees only the folders below it); this check names them all at once,
# before a build, and also covers what the build does not: Platform/Gui,
# which builds on the whole platform library, and the rules on Internal
# headers. It holds the list to the code as well: a folder builds on what
# its files include, so a link that no include of the folder uses, or that
# another link of its line already gives, is refused.
#   scripts/check-layers.sh          check, print the counts
#   scripts/check-layers.sh --list   also print the folder arrows
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers, lowest first, as the build makes its targets of them.
LAYERS=$(<cmake/layers.txt)

list=0
[[ ${1:-} == --list ]] && list=1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%s\n' "$LAYERS" | sed -e 's/#.*//' -e '/^[[:space:]]*$/d' >"$tmp/layers"

# Every folder that holds sources must be a layer, so a new folder is
# checked from its first file; its Internal subfolder holds headers only
# (a target builds the .cpp files of the folder itself).
folders=$(awk '{ print $1 }' "$tmp/layers")
status=0
for top in Platform Common/Source Source; do
  while IFS= read -r dir; do
    if ! grep -qxF "$dir" <<<"$folders"; then
      echo "$dir: a folder of sources in no layer (add it to cmake/layers.txt)" >&2
      status=1
    fi
  done < <(find "$top" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.def' \) -printf '%h\n' |
           sed 's|/Internal$||' | sort -u)
  while IFS= read -r file; do
    echo "$file: a source in an Internal folder, which no target builds (only headers go there)" >&2
    status=1
  done < <(find "$top" -type f -path '*/Internal/*' -name '*.cpp')
done

# A layer's folders: its own and its Internal subfolder if it has one.
layer_dirs() {
  echo "$1"
  [[ ! -d $1/Internal ]] || echo "$1/Internal"
}

# The headers of each layer (folder, file name, path) and its include
# lines (folder, file, line, included name).
for dir in $folders; do
  [[ -d $dir ]] || { echo "$dir: a layer whose folder does not exist" >&2; status=1; continue; }
  layer_dirs "$dir" | xargs -I{} find {} -maxdepth 1 -type f \( -name '*.h' -o -name '*.def' \) -printf "$dir %f %p\n"
done >"$tmp/headers"
for dir in $folders; do
  [[ -d $dir ]] || continue
  { layer_dirs "$dir" | xargs -I{} find {} -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.def' \) -print0 |
    xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' /dev/null || true; } |
    sed -E "s|^([^:]*):([0-9]+):.*#[[:space:]]*include[[:space:]]*\"([^\"]+)\".*|$dir \1 \2 \3|"
done >"$tmp/includes"

# Every exception class lies in a public header: an application catches
# the library's errors by class, and it names only what those declare. An
# exception class derives, directly or through others, from Sys::Exception,
# by a class declaration or by one of the macros that declare one.
awk '{ print $3 }' "$tmp/headers" |
  xargs -r grep -HnE '^[[:space:]]*((class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*([[:space:]]+final)?[[:space:]]*:[^:]|[A-Z_]+_EXCEPTION[[:space:]]*\()' /dev/null |
  awk '
    {
      split($0, at, ":"); file = at[1]; line = at[2]
      text = $0; sub(/^[^:]*:[0-9]+:/, "", text)
      if (text ~ /_EXCEPTION[[:space:]]*\(/) {
        sub(/^[^(]*\([[:space:]]*/, "", text); gsub(/[[:space:])]/, "", text)
        split(text, arg, ","); name = arg[1]; bases = arg[2]
      } else {
        name = text; sub(/^[[:space:]]*(class|struct)[[:space:]]+/, "", name); sub(/[^A-Za-z0-9_].*/, "", name)
        bases = text; sub(/^[^:]*:/, "", bases); sub(/\{.*/, "", bases)
        gsub(/(public|protected|private|virtual)[[:space:]]+/, "", bases); gsub(/[[:space:]]/, "", bases)
      }
      n = split(bases, list, ",")
      for (i = 1; i <= n; i++) { base = list[i]; sub(/.*::/, "", base); derives[name, base] = 1 }
      where[name] = file ":" line; names[name] = 1
    }
    END {
      exception["Exception"] = 1
      do {
        grown = 0
        for (key in derives) {
          split(key, pair, SUBSEP)
          if ((pair[2] in exception) && !(pair[1] in exception)) { exception[pair[1]] = 1; grown = 1 }
        }
      } while (grown)
      for (name in exception)
        if ((name in where) && where[name] ~ /\/Internal\//) {
          printf "%s: declares the exception class %s in an internal header, which no application sees to catch it (declare it in a public one)\n", where[name], name | "sort -t: -k1,1 -k2,2n"
          bad = 1
        }
      exit bad
    }
  ' || status=1

awk -v list="$list" '
  # What each layer may include: the closure of "builds on".
  function close_uses(a, b, c) {
    for (a = 1; a <= count; a++) for (b = 1; b < a; b++)
      if ((order[a], order[b]) in uses)
        for (c = 1; c < b; c++) if ((order[b], order[c]) in uses) uses[order[a], order[c]] = 1
    closed = 1
  }
  FILENAME == ARGV[1] {                       # layers
    layer = $1; order[++count] = layer; known[layer] = 1
    if ($2 != ":") { printf "%s: names no folders it builds on (a folder, \":\", then the folders)\n", layer > "/dev/stderr"; bad = 1 }
    for (i = 3; i <= NF; i++) {
      if (!($i in known)) { printf "%s: builds on %s, which is not listed above it\n", layer, $i > "/dev/stderr"; bad = 1 }
      uses[layer, $i] = 1; listed[layer, $i] = 1
    }
    next
  }
  FILENAME == ARGV[2] {                       # headers
    if (($2 in owner) && owner[$2] != $1) {
      printf "%s: a header name in both %s and %s\n", $2, owner[$2], $1 > "/dev/stderr"; bad = 1
    }
    owner[$2] = $1; internal[$2] = ($3 ~ /\/Internal\//); next
  }
  {                                           # includes: layer file line name
    if (!closed) close_uses()
    name = $4; sub(/.*\//, "", name)
    if (!(name in owner)) next                # a system, generated or test header
    if (internal[name] && $2 !~ /\/Internal\// && $2 ~ /\.(h|def)$/) {
      printf "%s:%s: a public header includes %s, an internal one (make that public or this internal)\n", $2, $3, name
      bad = 1; publicToInternal++
    }
    to = owner[name]; from = $1
    if (to == from) next
    arrow[from " -> " to]++
    if ((from, to) in uses) next
    printf "%s:%s: includes %s of %s, which %s does not build on\n", $2, $3, name, to, from
    bad = 1; up++; uparrow[from " -> " to]++
  }
  END {
    # The list tells the real structure: a folder builds on what its files
    # include, and a link that another link of its line already gives is
    # left out.
    if (!closed) close_uses()
    for (key in listed) {
      split(key, pair, SUBSEP)
      if (!((pair[1] " -> " pair[2]) in arrow)) {
        printf "cmake/layers.txt: %s builds on %s, but includes nothing of it (drop the link)\n", pair[1], pair[2] > "/dev/stderr"; bad = 1
      }
      for (other in listed) {
        split(other, by, SUBSEP)
        if (by[1] == pair[1] && by[2] != pair[2] && ((by[2], pair[2]) in uses)) {
          printf "cmake/layers.txt: %s builds on %s through %s already (drop the link)\n", pair[1], pair[2], by[2] > "/dev/stderr"; bad = 1
          break
        }
      }
    }
    arrows = 0; uparrows = 0
    for (a in arrow) arrows++
    for (a in uparrow) uparrows++
    printf "%d folder arrows, %d of them up (%d includes); %d public headers include an internal one\n", arrows, uparrows, up, publicToInternal
    if (list) for (a in arrow) printf "  %s: %d\n", a, arrow[a] | "sort"
    exit bad
  }
' "$tmp/layers" "$tmp/headers" "$tmp/includes" || status=1

exit $status
