#!/usr/bin/env bash
# Runs every benchmark executable bench_* in the folder DIR (or those named),
# each to its end whatever the others did, then lists the goals that were
# missed and the benchmarks that failed, last, and exits non-zero if any.
#   scripts/run-benchmarks.sh DIR [NAME...]
set -uo pipefail
dir=${1:?usage: scripts/run-benchmarks.sh DIR [NAME...]}
shift
missed=()
failed=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for b in "$dir"/bench_*; do
  [[ -x $b ]] || continue
  name=$(basename "$b")
  if (($# == 0)) || [[ " $* " == *" ${name#bench_} "* ]]; then
    echo "== $name"
    "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    while IFS= read -r line; do missed+=("$name: ${line#"${line%%[![:space:]]*}"}"); done \
      < <(grep -E 'NOT met|NOT MET' "$log")
    ((status == 0)) || failed+=("$name (exit status $status)")
  fi
done
if ((${#missed[@]} + ${#failed[@]} == 0)); then
  echo "Every goal was met."
  exit 0
fi
echo
if ((${#missed[@]} > 0)); then
  echo "Missed goals:"
  for m in "${missed[@]}"; do echo "  $m"; done
fi
if ((${#failed[@]} > 0)); then
  echo "Benchmarks that exited with a failure:"
  for f in "${failed[@]}"; do echo "  $f"; done
fi
exit 1
