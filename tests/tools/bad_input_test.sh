#!/usr/bin/env bash
# Bad input gets one clear sentence and a non-zero exit status, never a
# crash or a stack dump.
set -uo pipefail
sorv=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
fail=0

# expect <text in message> <command...>: the command must fail with one line
# on standard error that holds the text.
expect() {
  local want=$1; shift
  local err status
  err=$("$@" 2>&1 >/dev/null); status=$?
  if [ $status -eq 0 ] || [ $status -ge 128 ]; then
    echo "FAIL (status $status): $*"; fail=1; return
  fi
  if [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] || [[ "$err" != *"$want"* ]]; then
    echo "FAIL (message '$err', wanted '$want'): $*"; fail=1
  fi
}

printf 'id,name\n1,smith\n2,"jones\n' > "$work/open_quote.csv"
expect "open_quote.csv:3:" "$sorv" build "$work/open_quote.csv" "$work/p.sorv" --quiet
printf 'id,name\n1,smith,extra\n' > "$work/fields.csv"
expect "fields.csv:2:" "$sorv" build "$work/fields.csv" "$work/p.sorv" --quiet
printf 'id,name\n1,sm\xc3(th\n' > "$work/utf8.csv"
expect "utf8.csv:2: invalid UTF-8" "$sorv" build "$work/utf8.csv" "$work/p.sorv" --quiet
printf 'id,name\n1,smith\n' > "$work/ok.csv"
expect "the columns are: id, name" "$sorv" build "$work/ok.csv" "$work/p.sorv" --columns town --quiet
expect "missing.sorv" "$sorv" search "$work/missing.sorv" smith

"$sorv" build "$work/ok.csv" "$work/p.sorv" --quiet || { echo "FAIL: build"; fail=1; }
expect "its columns are: name" "$sorv" search "$work/p.sorv" town=paris
head -c 20 "$work/p.sorv" > "$work/cut.sorv"
expect "cannot open project" "$sorv" search "$work/cut.sorv" smith

# Option values out of range, each refused in one sentence.
for case in "--threshold 2|--threshold: must be a number from 0 to 1, not 2" \
            "--threshold -0.5|--threshold: must be a number from 0 to 1, not -0.5" \
            "--threshold nan|--threshold: must be a number from 0 to 1, not nan" \
            "--ace-threshold 1.5|--ace-threshold: must be a number from 0 to 1, not 1.5" \
            "--max-ace-results 0|--max-ace-results: must be a number from 1 to 10000000, not 0" \
            "--string-threshold 300|--string-threshold: must be a number from 0 to 100, not 300" \
            "--search-type 7|--search-type: must be a number from 0 to 2, not 7" \
            "--evaluation 5|--evaluation: must be a number from 0 to 3, not 5" \
            "--weight-eval 3|--weight-eval: must be one of 0, 1, 2, 4, not 3" \
            "--top 0|--top: must be a number from 1 to 100000, not 0"; do
  expect "${case#*|}" "$sorv" search "$work/p.sorv" smith ${case%%|*}
done
"$sorv" --version | grep -q "libPelkRecSrch64 [0-9]*\.[0-9]*\.[0-9]*$" || { echo "FAIL: --version"; fail=1; }
"$sorv" match --help | tr -s ' \n' ' ' | grep -q -- "--threshold [^-]*(default: 0.25)" || { echo "FAIL: help default"; fail=1; }

# Files a user gets wrong: a header only, a one-column header that has
# another delimiter, query columns the project does not know.
printf 'id,name\n' > "$work/header_only.csv"
expect "header_only.csv holds a header line but no records" \
  "$sorv" build "$work/header_only.csv" "$work/h.sorv" --quiet
printf 'id;name\n1;smith\n' > "$work/semicolon.csv"
expect 'is the delimiter ;? use --delimiter ";"' "$sorv" build "$work/semicolon.csv" "$work/s.sorv"
printf 'id,name,town\nq1,smith,paris\n' > "$work/town.csv"
expect 'the project has no column "town"; it searches name' \
  "$sorv" match "$work/p.sorv" "$work/town.csv" "$work/m.csv"
printf 'id\nq1\n' > "$work/key_only.csv"
expect 'key_only.csv: no column to search' \
  "$sorv" match "$work/p.sorv" "$work/key_only.csv" "$work/m.csv"
printf 'id,town\nq1,smith\n' > "$work/free.csv"
"$sorv" match "$work/p.sorv" "$work/free.csv" "$work/m.csv" --free-text town --quiet &&
  grep -q '^q1,1,1.0*,1,' "$work/m.csv" || { echo "FAIL: free text"; fail=1; }
expect "--free-text names the key column" \
  "$sorv" match "$work/p.sorv" "$work/free.csv" "$work/m.csv" --free-text id

# A column of the project's source that it does not search is named, not
# dropped in silence.
printf 'id,name,town\n1,smith,paris\n' > "$work/town_source.csv"
"$sorv" build "$work/town_source.csv" "$work/t.sorv" --columns name --quiet > /dev/null
err=$("$sorv" match "$work/t.sorv" "$work/town.csv" "$work/m.csv" 2>&1 >/dev/null)
[[ "$err" == *'not searched, as the project does not search them: "town"'* ]] ||
  { echo "FAIL: unsearched column not named: $err"; fail=1; }

# A word the library cannot store is counted, not dropped in silence.
{ printf 'id,name\n1,smith '; head -c 300 /dev/zero | tr '\0' 'a'; printf '\n'; } > "$work/long.csv"
err=$("$sorv" build "$work/long.csv" "$work/l.sorv" 2>&1 >/dev/null)
[[ "$err" == *"1 words were not stored: 255 characters or longer"* ]] ||
  { echo "FAIL: long word not reported: $err"; fail=1; }

# Damaged files are named in a sentence, without the library's type names.
cp "$work/p.sorv" "$work/flip.sorv" && cp "$work"/p.sorv.*.rows "$work/"
rows=$(ls "$work"/p.sorv.*.rows) && cp "$rows" "${rows/p.sorv/flip.sorv}"
printf '\xff' | dd of="$work/flip.sorv" bs=1 seek=10 conv=notrunc 2>/dev/null
expect "flip.sorv is damaged" "$sorv" search "$work/flip.sorv" smith
err=$("$sorv" search "$work/flip.sorv" smith 2>&1)
[[ "$err" == *Exception* ]] && { echo "FAIL: exception name in '$err'"; fail=1; }
# A damaged name of the row file (near the end of the project file) too.
cp "$work/p.sorv" "$work/flip2.sorv"
at=$(( $(stat -c %s "$work/p.sorv") - 18 ))
digit=$(dd if="$work/p.sorv" bs=1 skip=$at count=1 2>/dev/null)
printf '%s' "$([ "$digit" = 1 ] && echo 2 || echo 1)" |
  dd of="$work/flip2.sorv" bs=1 seek=$at conv=notrunc 2>/dev/null
expect "flip2.sorv is damaged" "$sorv" search "$work/flip2.sorv" smith
printf '\xff' | dd of="$rows" bs=1 seek=10 conv=notrunc 2>/dev/null
expect "is damaged" "$sorv" search "$work/p.sorv" smith
"$sorv" build "$work/ok.csv" "$work/p.sorv" --quiet || { echo "FAIL: rebuild"; fail=1; }

# An output that is one of the inputs is refused, and the input survives.
cp "$work/ok.csv" "$work/keep.csv"
expect "destroy" "$sorv" build "$work/keep.csv" "$work/keep.csv" --quiet
expect "destroy" "$sorv" build "$work/p.sorv" "$work/p.sorv" --quiet
expect "destroy" "$sorv" build "$rows" "$work/p.sorv" --quiet
expect "destroy" "$sorv" match "$work/p.sorv" "$work/keep.csv" "$work/keep.csv" --quiet
expect "destroy" "$sorv" match "$work/p.sorv" "$work/keep.csv" "$work/p.sorv" --quiet
expect "destroy" "$sorv" gen --records 5 --out-records "$work/g.csv" --out-queries "$work/g.csv" --quiet
cmp -s "$work/ok.csv" "$work/keep.csv" || { echo "FAIL: keep.csv changed"; fail=1; }
"$sorv" search "$work/p.sorv" smith > /dev/null || { echo "FAIL: p.sorv lost"; fail=1; }

# A full disk (a file size limit): one sentence naming the file, no
# temporary left, the old project kept.
"$sorv" gen --records 3000 --queries 300 --out-records "$work/big.csv" \
  --out-queries "$work/bigq.csv" --quiet
"$sorv" build "$work/big.csv" "$work/big.sorv" --key rec_id --quiet
before=$(ls "$work" | sort)
full() { (trap '' XFSZ; ulimit -f 8; "$@"); }
expect "cannot write $work/p.sorv" full "$sorv" build "$work/big.csv" "$work/p.sorv" --quiet
expect "cannot write $work/p.sorv" full "$sorv" build "$work/big.csv" "$work/p.sorv" --disk --quiet
expect "cannot write $work/m.csv" full "$sorv" match "$work/big.sorv" "$work/bigq.csv" "$work/m.csv" --quiet
expect "cannot write $work/g.csv" full "$sorv" gen --records 3000 --out-records "$work/g.csv" \
  --out-queries "$work/g2.csv" --quiet
[ "$(ls "$work" | sort)" = "$before" ] || { echo "FAIL: files left: $(ls "$work" | sort | comm -13 <(echo "$before") -)"; fail=1; }
"$sorv" search "$work/p.sorv" smith > /dev/null || { echo "FAIL: p.sorv lost on a full disk"; fail=1; }

# A project on read-only storage is searched; building over it is refused.
mkdir -p "$work/ro" && "$sorv" build "$work/ok.csv" "$work/ro/p.sorv" --disk --quiet
chmod -R a-w "$work/ro" && chmod a+rx "$work" "$work/ro"
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_user[@]}" "$sorv" search "$work/ro/p.sorv" smith > /dev/null ||
  { echo "FAIL: read-only project not searched"; fail=1; }
expect "cannot write" "${as_user[@]}" "$sorv" build "$work/ok.csv" "$work/ro/p.sorv" --disk --quiet
chmod -R u+w "$work/ro"
exit $fail
