#!/usr/bin/env bash
# What the last build cost, from ninja's own log: the twenty slowest steps and the
# total of all step times. Each output's latest entry counts; the outputs of one step
# (same start, end and command hash) count once. Each step is one compiler or linker
# run, so the sum is the build's CPU-seconds whatever -j was used (on a loaded
# machine the steps stretch, so compare figures taken under like load).
#   bash scripts/build_times.sh [build-dir] [count]
set -euo pipefail
dir=${1:-build}
count=${2:-20}
log="$dir/.ninja_log"
if [ ! -f "$log" ]; then
  echo "no $log: build first" >&2
  exit 1
fi
steps=$(awk -F '\t' '
  /^#/ { next }
  NF >= 5 { step[$4] = $1 "\t" $2 "\t" $5 }
  END {
    for (out in step) {
      id = step[out]
      if (id in seen) continue
      seen[id] = 1
      split(id, f, "\t")
      printf "%d\t%s\n", f[2] - f[1], out
    }
  }
' "$log" | sort -t "$(printf '\t')" -k1,1 -rn)
echo "slowest $count steps (seconds):"
printf '%s\n' "$steps" | head -n "$count" | awk -F '\t' '{ printf "%8.1f  %s\n", $1 / 1000, $2 }'
printf '%s\n' "$steps" | awk -F '\t' 'NF { total += $1; n++ } END { printf "total: %.0f CPU-seconds over %d steps\n", total / 1000, n }'
