#!/usr/bin/env bash
# Runs gen, build, match and eval on a small sample and checks that recall
# stays at the level the engine reached when this floor was set.
set -euo pipefail
sorv=$1 work=$2 job=$3
rm -rf "$work"
out=$(bash "$job" "$sorv" "$work" 3000 300)
echo "$out"
recall1=$(echo "$out" | awk '/^recall@1:/ {print $2}')
recall10=$(echo "$out" | awk '/^recall@10:/ {print $2}')
awk -v r1="$recall1" -v r10="$recall10" 'BEGIN {
  if (r1 < 0.80 || r10 < 0.90) { print "recall fell below the floor"; exit 1 } }'
"$sorv" info "$work/sample.sorv" | grep -q '^records: 3000$'
