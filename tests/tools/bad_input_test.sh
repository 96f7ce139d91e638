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
head -c 20 "$work/p.sorv" > "$work/cut.sorv" && cp "$work/p.sorv.rows" "$work/cut.sorv.rows"
expect "cannot open project" "$sorv" search "$work/cut.sorv" smith
exit $fail
