#!/usr/bin/env bash
# A build stopped at any moment leaves the old project (with its own module
# files and rows) or the new one, never a mix: `sorv build` over an existing
# project is killed right after each of its renames and at random moments,
# in memory and in disk mode, and every query must then answer exactly as
# the old or exactly as the new project does.
set -uo pipefail
sorv=$1 hook=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0

"$sorv" gen --records 1500 --queries 1 --seed 1 --out-records "$work/old.csv" \
  --out-queries "$work/q1.csv" --quiet
"$sorv" gen --records 1500 --queries 1 --seed 2 --out-records "$work/new.csv" \
  --out-queries "$work/q2.csv" --quiet
queries=("smith" "john" "street" "anna" "2001")

answers() {  # answers <project>: every query's JSON answer, or the error
  local q
  for q in "${queries[@]}"; do "$sorv" search "$1" "$q" --json --top 20 2>&1; done
}

check() {  # check <label> <project> <old answers file> <new answers file>
  answers "$2" > "$work/got"
  if ! cmp -s "$work/got" "$3" && ! cmp -s "$work/got" "$4"; then
    echo "FAIL: $1: the project answers neither as the old nor as the new build"
    head -c 300 "$work/got"; echo
    fail=1
  fi
}

for mode in memory disk; do
  opts=(--quiet)
  [ "$mode" = disk ] && opts+=(--disk --max-text-store 600 --max-ace-store 600)
  for v in old new; do
    mkdir -p "$work/$mode-$v"
    "$sorv" build "$work/$v.csv" "$work/$mode-$v/p.sorv" "${opts[@]}" || { echo "FAIL: build"; exit 1; }
    answers "$work/$mode-$v/p.sorv" > "$work/$mode-$v.answers"
  done
  cmp -s "$work/$mode-old.answers" "$work/$mode-new.answers" && { echo "FAIL: builds alike"; exit 1; }

  # A kill right after each rename, until the build runs to its end.
  for ((n = 1; ; n++)); do
    rm -rf "$work/t" && cp -r "$work/$mode-old" "$work/t"
    LD_PRELOAD=$hook SORV_KILL_AFTER_RENAME=$n "$sorv" build "$work/new.csv" "$work/t/p.sorv" \
      "${opts[@]}" 2>/dev/null
    status=$?
    check "$mode, killed after rename $n" "$work/t/p.sorv" "$work/$mode-old.answers" \
      "$work/$mode-new.answers"
    [ $status -eq 0 ] && break
    [ $status -ne 137 ] && { echo "FAIL: $mode build ended with status $status"; fail=1; break; }
    # A build after the kill gives the new project and nothing else.
    if [ $n -eq 2 ]; then
      "$sorv" build "$work/new.csv" "$work/t/p.sorv" "${opts[@]}"
      check "$mode, rebuilt after a kill" "$work/t/p.sorv" "$work/$mode-new.answers" \
        "$work/$mode-new.answers"
      [ "$(ls "$work/t" | wc -l)" -eq "$(ls "$work/$mode-new" | wc -l)" ] ||
        { echo "FAIL: $mode: files left over: $(ls "$work/t")"; fail=1; }
    fi
  done
  echo "$mode: $n renames in a build"
  [ $n -lt 3 ] && { echo "FAIL: $mode: only $n renames"; fail=1; }

  # Kills at random moments of the build.
  start=$(date +%s%N)
  rm -rf "$work/t" && cp -r "$work/$mode-old" "$work/t"
  "$sorv" build "$work/new.csv" "$work/t/p.sorv" "${opts[@]}"
  span=$(( ($(date +%s%N) - start) / 1000 ))  # microseconds
  RANDOM=7
  for ((i = 0; i < 12; i++)); do
    rm -rf "$work/t" && cp -r "$work/$mode-old" "$work/t"
    "$sorv" build "$work/new.csv" "$work/t/p.sorv" "${opts[@]}" 2>/dev/null &
    pid=$!
    sleep "$(printf '0.%06d' $(( (RANDOM * 32768 + RANDOM) % (span + 1) )))"
    kill -9 $pid 2>/dev/null
    wait $pid 2>/dev/null
    check "$mode, random kill $i" "$work/t/p.sorv" "$work/$mode-old.answers" \
      "$work/$mode-new.answers"
  done
done
exit $fail
