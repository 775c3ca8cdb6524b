#!/usr/bin/env bash
# Instructions a record of bench/LinkedStoreBench's sorted appends (10,000
# and 100,000 records one by one into a store sorted by an integer) and
# their growth, and instructions a lookup of RecordNo through the filled
# cache against a vector index, counted by callgrind over the program's
# warm-up, from the release build that scripts/test.sh makes beside the
# checkout (or the program given). Steady where times swing.
#
# The sorted appends are set against a baseline: the program of another
# build when a second one is given (counted the same way), else the counts
# of the store before the views of shared records came (commit 2184a6f,
# release build, the same compiler): a store without clones keeps within 3%
# of them (goal: a ratio of at most 1.03).
#   scripts/linked-instructions.sh [../ferrin-release/bench/LinkedStoreBench [baseline program]]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-${FERRIN_RELEASE_DIR:-../$(basename "$PWD")-release}/bench/LinkedStoreBench}
baseline=${2:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Prints "AppendSortedSmall n", "AppendSortedLarge n", "OursRecNoPass n" and
# "VectorRecNoPass n", the inclusive instructions of each, for program $1.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
    --toggle-collect='*::AppendSortedSmall*' --toggle-collect='*::AppendSortedLarge*' \
    --toggle-collect='*::OursRecNoPass*' --toggle-collect='*::VectorRecNoPass*' \
    "$1" --linked_warmup_only >"$out/log" 2>&1 || { cat "$out/log"; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$out/callgrind.out" |
    sed -nE 's/^ *([0-9,]+) .*namespace\)::(AppendSortedSmall|AppendSortedLarge|OursRecNoPass|VectorRecNoPass)\(.*/\2 \1/p' |
    tr -d ,
}

count "$program" >"$out/ours"
if [[ -n $baseline ]]; then
  count "$baseline" | sed 's/^/base /' >"$out/base"
  against="the baseline program"
else
  printf 'base AppendSortedSmall 29406797\nbase AppendSortedLarge 337319937\n' >"$out/base"
  against="the store before the clone views"
fi
cat "$out/ours" "$out/base" |
  awk -v against="$against" '
    $1 == "base" { b[$2] = $3; next }
    { n[$1] = $2 }
    END {
      small = n["AppendSortedSmall"] / 10000; large = n["AppendSortedLarge"] / 100000
      printf "sorted appends, instructions a record: 10k %.0f, 100k %.0f, growth %.2f\n", small, large, large / small
      bsmall = b["AppendSortedSmall"] / 10000; blarge = b["AppendSortedLarge"] / 100000
      printf "  against %s (10k %.0f, 100k %.0f): 10k %.3f, 100k %.3f (goal for a store without clones: at most 1.03)\n",
        against, bsmall, blarge, small / bsmall, large / blarge
      ours = n["OursRecNoPass"] / 1000000; vec = n["VectorRecNoPass"] / 1000000
      printf "RecordNo, instructions a lookup: cache %.1f, vector %.1f, ratio %.2f\n", ours, vec, ours / vec
    }'
