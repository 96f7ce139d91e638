#!/usr/bin/env bash
# The main job on sample data: generate person-like records and damaged
# copies of them, build a project from the records, search it with every
# copy, and end with a summary: recall at 1 and 10 and queries per second.
#
#   tools/sample_job.sh <sorv binary> [work folder] [records] [queries] [build options...]
set -euo pipefail
sorv=${1:?usage: sample_job.sh <sorv binary> [work folder] [records] [queries]}
work=${2:-out/sample}
records=${3:-20000}
queries=${4:-2000}
shift $(( $# < 4 ? $# : 4 ))

mkdir -p "$work"
"$sorv" gen --records "$records" --queries "$queries" --seed 1 \
  --out-records "$work/records.csv" --out-queries "$work/queries.csv"
"$sorv" build "$work/records.csv" "$work/sample.sorv" --key rec_id "$@"
"$sorv" match "$work/sample.sorv" "$work/queries.csv" "$work/matches.csv" --quiet
echo "summary of the sample job (files in $work):"
echo "records: $records"
"$sorv" eval "$work/matches.csv" --rule gen
