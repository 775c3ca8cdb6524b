#!/usr/bin/env bash
# Instructions a row of every side of bench/RoadBench's load and insert,
# counted by callgrind over the program's warm-up (one load and one insert
# of each side, 100,000 rows each), from the release build that
# scripts/test.sh makes beside the checkout (or the program given). Steady
# where times swing.
#   scripts/road-instructions.sh [../ferrin-release/bench/RoadBench]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-${FERRIN_RELEASE_DIR:-../$(basename "$PWD")-release}/bench/RoadBench}
rows=100000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" "$program" --road_warmup_only >"$out/log" 2>&1 ||
  { cat "$out/log"; exit 1; }
# Each side's Load and Insert, inclusive of everything they call.
callgrind_annotate --inclusive=yes --threshold=100 "$out/callgrind.out" |
  sed -nE 's/^ *([0-9,]+) .*T([A-Za-z]+)Side::(Load|Insert)\(\).*/\2 \3 \1/p' | tr -d , |
  awk -v rows="$rows" '
    { n[$1 " " $2] = $3 / rows }
    END {
      printf "%-10s %8s %8s   instructions a row, ratio to raw\n", "", "load", "insert"
      split("Raw SQLiteCpp Soci Qt Ferrin", sides, " ")
      for (i = 1; i <= 5; ++i) {
        s = sides[i]
        printf "%-10s %8.0f %8.0f   %.2f %.2f\n", s, n[s " Load"], n[s " Insert"],
          n[s " Load"] / n["Raw Load"], n[s " Insert"] / n["Raw Insert"]
      }
    }'
