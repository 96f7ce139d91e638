#!/usr/bin/env bash
# Writes the eval report of a small match output and loads it in headless
# Chromium: the page must load without script errors and both charts must
# render with their bars. Keeps a screenshot (report.png) in the work folder.
# Exits 77 (skipped) when chromium is not installed.
#
#   report_browser_test.sh <sorv binary> <work folder> <probe script>
set -euo pipefail
sorv=$1 work=$2 probe=$3

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "skipped: chromium is not installed (tools/install_build_deps.sh installs it)"
  exit 77
fi

rm -rf "$work" && mkdir -p "$work"
# Five queries: right top results, a wrong one over the original at rank 2,
# one without results, one wrong without the original.
cat > "$work/matches.csv" <<'CSV'
query_key,rank,score,record_key,query_ms
g1-q0,1,0.95,g1,2.5
g1-q0,2,0.40,g7,2.5
g2-q0,1,0.55,g9,1.0
g2-q0,2,0.50,g2,1.0
g3-q0,0,,,0.5
g4-q0,1,0.35,g8,7.25
g5-q1,1,0.85,g5,0.75
CSV
"$sorv" eval "$work/matches.csv" --report "$work/report.html"

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --window-size=900,1400)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
run_browser() {  # run_browser <profile> <arguments...>: a new empty profile each time
  local profile="$work/$1"; shift
  rm -rf "$profile" && mkdir -p "$profile"
  timeout 120 "$browser" "${flags[@]}" --user-data-dir="$profile" "$@"
}

sed "/<head>/r $probe" "$work/report.html" > "$work/probed.html"
run_browser profile-dom --dump-dom "file://$work/probed.html" > "$work/dom.html" 2> "$work/dom.log"
probe=$(grep -o 'data-probe="[^"]*"' "$work/dom.html" || true)
echo "probe: $probe"
# Recall chart: 10 bars; score chart: 2 right and 2 wrong bars and 2 legend marks.
[[ "$probe" =~ charts=([0-9]+)x([0-9]+):10,([0-9]+)x([0-9]+):6\ errors=0 ]] || {
  echo "FAIL: the charts did not render as expected, or a script failed"; cat "$work/dom.log"; exit 1; }
(( BASH_REMATCH[1] > 100 && BASH_REMATCH[2] > 100 )) || { echo "FAIL: empty chart"; exit 1; }

run_browser profile-shot --screenshot="$work/report.png" "file://$work/report.html" \
  2> "$work/shot.log" > /dev/null
[ "$(stat -c %s "$work/report.png")" -gt 10000 ] || { echo "FAIL: no screenshot"; exit 1; }
echo "screenshot: $work/report.png"
