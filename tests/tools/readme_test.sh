#!/usr/bin/env bash
# Runs a block of commands from the README as written, from a scratch copy of
# the tree's top (build/tools/sorv and ../shared linked in), on a small
# generated set: the block is the ```sh block after "<!-- readme-test: NAME -->".
# Exits 77 (skipped) when the block needs the FEBRL files and they are missing.
#
#   readme_test.sh <sorv binary> <README.md> <work folder> <shared folder> <block name>
set -euo pipefail
sorv=$1 readme=$2 work=$3 shared=$4 name=$5

if [ "$name" = febrl ] && [ ! -f "$shared/data/febrl/dataset4a.csv" ]; then
  echo "skipped: the FEBRL files are not in $shared/data/febrl"
  exit 77
fi

block=$(awk -v marker="<!-- readme-test: $name -->" '
  $0 == marker { armed = 1; next }
  armed && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$readme")
[ -n "$block" ] || { echo "no block \"$name\" in $readme"; exit 1; }
# A small set: the README's sizes take minutes.
block=$(printf '%s\n' "$block" | sed -e 's/--records 100000/--records 3000/' -e 's/--queries 1000/--queries 200/')

rm -rf "$work" && mkdir -p "$work/tree/build/tools"
ln -s "$sorv" "$work/tree/build/tools/sorv"
ln -s "$shared" "$work/shared"
cd "$work/tree"
printf '%s\n' "$block"
bash -euo pipefail -c "$block" > "$work/stdout.txt"
cat "$work/stdout.txt"

# Every command left what the README says it does.
if [ "$name" = sample ]; then
  grep -q '^built out/people.sorv: 3000 records, 8 fields' "$work/stdout.txt"
  grep -q '^recall@10: ' "$work/stdout.txt"
  grep -q '^records: 3000$' "$work/stdout.txt"
  grep -q '<svg' out/report.html
  grep -q '^1 .* g2 ' "$work/stdout.txt"        # the search finds record g2 (edward kencott)
  grep -q '^q1,1,[0-9.]*,g2,' out/free_matches.csv
else
  grep -q '^queries: 5000$' "$work/stdout.txt"
fi
