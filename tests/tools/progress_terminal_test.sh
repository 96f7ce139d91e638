#!/usr/bin/env bash
# Progress shows on a terminal (a pseudo-terminal made by script(1)) as
# queries done, their rate and the time left, and stays off when standard
# error is a file or --quiet is given. Exits 77 (skipped) without script(1).
#
#   progress_terminal_test.sh <sorv binary> <work folder>
set -euo pipefail
sorv=$1 work=$2
command -v script > /dev/null || { echo "skipped: script(1) is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work"

"$sorv" gen --records 3000 --queries 4000 --quiet
head -201 queries.csv > few.csv
"$sorv" build records.csv p.sorv --key rec_id --quiet > /dev/null
# Long enough for a few redraws (one every quarter of a second).
script -qec "'$sorv' match p.sorv queries.csv m.csv" /dev/null |
  tr '\r' '\n' > terminal.txt
grep -aqE '^match: [0-9]+ queries, [0-9]+ queries/s, [0-9]+ s left' terminal.txt ||
  { echo "FAIL: no progress line on a terminal"; cat -v terminal.txt | head; exit 1; }

"$sorv" match p.sorv few.csv m.csv 2> file.txt
grep -q "queries in" file.txt && ! grep -q "queries/s, " file.txt ||
  { echo "FAIL: progress written to a file"; cat file.txt; exit 1; }
script -qec "'$sorv' match p.sorv few.csv m.csv --quiet" /dev/null > quiet.txt
[ ! -s quiet.txt ] || { echo "FAIL: --quiet printed"; cat -v quiet.txt; exit 1; }
