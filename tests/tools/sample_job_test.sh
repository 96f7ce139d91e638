#!/usr/bin/env bash
# Runs gen, build, match and eval on a small sample and checks that recall
# stays at the level the engine reached when these floors were set: with the
# tool's defaults (1.0 then) and with the library's strict default record
# threshold of 0.8 (0.69 then), which is sensitive to changes of the scoring.
set -euo pipefail
sorv=$1 work=$2 job=$3
rm -rf "$work"

# check <eval output> <floor at 1> <floor at 10>
check() {
  echo "$1"
  local r1 r10
  r1=$(echo "$1" | awk '/^recall@1:/ {print $2}')
  r10=$(echo "$1" | awk '/^recall@10:/ {print $2}')
  awk -v r1="$r1" -v r10="$r10" -v f1="$2" -v f10="$3" 'BEGIN {
    if (r1 < f1 || r10 < f10) { print "recall fell below the floor"; exit 1 } }'
}

check "$(bash "$job" "$sorv" "$work" 3000 300)" 0.97 0.98
"$sorv" match "$work/sample.sorv" "$work/queries.csv" "$work/strict.csv" --quiet --threshold 0.8
check "$("$sorv" eval "$work/strict.csv")" 0.66 0.66
"$sorv" info "$work/sample.sorv" | grep -q '^records: 3000$'
