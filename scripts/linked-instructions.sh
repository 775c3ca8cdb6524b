#!/usr/bin/env bash
# Instructions a record of bench/LinkedStoreBench's sorted appends (10,000
# and 100,000 records one by one into a store sorted by an integer) and
# their growth, and instructions a lookup of RecordNo through the filled
# cache against a vector index, counted by callgrind over the program's
# warm-up, from the release build that scripts/test.sh makes beside the
# checkout (or the program given). Steady where times swing.
#   scripts/linked-instructions.sh [../ferrin-release/bench/LinkedStoreBench]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-${FERRIN_RELEASE_DIR:-../$(basename "$PWD")-release}/bench/LinkedStoreBench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
  --toggle-collect='*::AppendSortedSmall*' --toggle-collect='*::AppendSortedLarge*' \
  --toggle-collect='*::OursRecNoPass*' --toggle-collect='*::VectorRecNoPass*' \
  "$program" --linked_warmup_only >"$out/log" 2>&1 || { cat "$out/log"; exit 1; }
callgrind_annotate --inclusive=yes --threshold=100 "$out/callgrind.out" |
  sed -nE 's/^ *([0-9,]+) .*namespace\)::(AppendSortedSmall|AppendSortedLarge|OursRecNoPass|VectorRecNoPass)\(.*/\2 \1/p' |
  tr -d , |
  awk '
    { n[$1] = $2 }
    END {
      small = n["AppendSortedSmall"] / 10000; large = n["AppendSortedLarge"] / 100000
      printf "sorted appends, instructions a record: 10k %.0f, 100k %.0f, growth %.2f\n", small, large, large / small
      ours = n["OursRecNoPass"] / 1000000; vec = n["VectorRecNoPass"] / 1000000
      printf "RecordNo, instructions a lookup: cache %.1f, vector %.1f, ratio %.2f\n", ours, vec, ours / vec
    }'
