#!/usr/bin/env bash
# The scale benchmark of brevonix: how time and memory grow with the size of the model.
#
#   tasks 5 and 2 (STRESS 2, task 2 on layer 50) on a generated model of 50 layers of
#   1000 x 999 cells with two head sets (about 200 MB per head set), beside the same model
#   with 100 rows (a tenth of the cells);
#   task 4 with 20,000 river cells over 120 stress periods of a 5 x 100 x 100 model whose
#   heads are saved in every period, beside 2,000 cells over 12 periods (a tenth of the
#   lookups and of the head file).
#
# Each run is timed by the clock around it and measured with /usr/bin/time -v (peak resident
# memory). Prints the
# figures, the ratio of the large run's time to the small one's (linear growth: within 12x for
# 10x the cells) and the peak memory of the large tasks 5 and 2 against 1.5 x one head set
# plus the 64 KiB buffer of a unit. Exits 1 when a figure misses its bound.
#
#   RUNS=N        runs of each case (default 3); the fastest is reported
#   SCALE_BUILD   build directory (default build-scale)
#   SCALE_DIR     where the models are generated (default a new directory under /tmp),
#                 removed at the end unless KEEP=1
#   CPUS=LIST     pin every run to these cores (taskset -c LIST)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-3}
build=${SCALE_BUILD:-build-scale}

mkdir -p "$build"
if ! { cmake -S . -B "$build" -DBUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target brevonix scale_model; } \
     >"$build/scale-build.log" 2>&1; then
  cat "$build/scale-build.log"
  exit 1
fi
bin=$root/$build/bin
pin=()
if [ -n "${CPUS:-}" ]; then pin=(taskset -c "$CPUS"); fi

work=${SCALE_DIR:-$(mktemp -d /tmp/brevonix-scale-XXXXXX)}
mkdir -p "$work"
cleanup() { if [ "${KEEP:-0}" != 1 ]; then rm -rf "$work"; fi; }
trap cleanup EXIT

# measure DIR: runs brevonix in DIR $runs times; sets SECONDS_BEST and PEAK_KB.
measure() {
  local dir=$1 best="" peak=0 log="$work/time.log"
  for ((i = 0; i < runs; ++i)); do
    local start end wall kb
    start=$(date +%s%N)
    if ! (cd "$dir" && "${pin[@]}" /usr/bin/time -v "$bin/brevonix" 2>"$log" >/dev/null); then
      echo "brevonix failed in $dir:" >&2
      cat "$log" >&2
      exit 1
    fi
    end=$(date +%s%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  done
  SECONDS_BEST=$best
  PEAK_KB=$peak
}

control() {  # control DIR LINES...
  local dir=$1
  shift
  printf '%s\r\n' "$@" >"$dir/brevonix.dat"
}

failed=0
printf '%-44s %10s %12s\n' "run" "seconds" "peak MiB"
row() { printf '%-44s %10.3f %12.1f\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN { print k / 1024 }')"; }
ratio_check() {  # ratio_check WHAT LARGE SMALL
  local r
  r=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
  local verdict=ok
  awk -v r="$r" 'BEGIN { exit !(r <= 12) }' || { verdict="OVER 12x"; failed=1; }
  checks+=("$1: large over small $r x (10x the cells; bound 12x) $verdict")
}
checks=()

# ---- tasks 5 and 2 -------------------------------------------------------------------------
declare -A t5 t2 p5 p2
for rows in 100 1000; do
  d="$work/heads-$rows"
  mkdir -p "$d"
  "$bin/scale_model" heads "$d" 50 "$rows" 999 2
  control "$d" 5 model 2 table.arc
  measure "$d"
  t5[$rows]=$SECONDS_BEST
  p5[$rows]=$PEAK_KB
  row "task 5, 50 x $rows x 999, head set 2" "$SECONDS_BEST" "$PEAK_KB"
  lines=$(wc -l <"$d/table.arc")
  [ "$lines" -eq $((rows * 999)) ] || { echo "task 5 wrote $lines lines" >&2; failed=1; }
  rm -f "$d/table.arc"
  control "$d" 2 model 2 layer.xyz 50
  measure "$d"
  t2[$rows]=$SECONDS_BEST
  p2[$rows]=$PEAK_KB
  row "task 2, 50 x $rows x 999, set 2 layer 50" "$SECONDS_BEST" "$PEAK_KB"
  lines=$(wc -l <"$d/layer.xyz")
  [ "$lines" -eq $((rows * 999)) ] || { echo "task 2 wrote $lines lines" >&2; failed=1; }
  rm -rf "$d"
done
ratio_check "task 5" "${t5[1000]}" "${t5[100]}"
ratio_check "task 2" "${t2[1000]}" "${t2[100]}"
set_kb=$((50 * 1000 * 999 * 4 / 1024))
bound_kb=$(( (set_kb + 64) * 3 / 2 ))
for t in 5 2; do
  if [ $t = 5 ]; then peak=${p5[1000]}; else peak=${p2[1000]}; fi
  verdict=ok
  [ "$peak" -le "$bound_kb" ] || { verdict=OVER; failed=1; }
  checks+=("task $t: peak $((peak / 1024)) MiB, bound 1.5 x (head set $((set_kb / 1024)) MiB + 64 KiB) = $((bound_kb / 1024)) MiB $verdict")
done

# ---- task 4 --------------------------------------------------------------------------------
declare -A t4
for sizes in "12 2000" "120 20000"; do
  read -r periods cells <<<"$sizes"
  d="$work/rivers-$periods"
  mkdir -p "$d"
  "$bin/scale_model" rivers "$d" "$periods" "$cells"
  control "$d" 4 model "$periods" flux.txt
  measure "$d"
  t4[$periods]=$SECONDS_BEST
  row "task 4, $cells cells over $periods periods" "$SECONDS_BEST" "$PEAK_KB"
  lines=$(wc -l <"$d/flux.txt")
  [ "$lines" -eq 11 ] || { echo "task 4 wrote $lines lines" >&2; failed=1; }
  rm -rf "$d"
done
ratio_check "task 4" "${t4[120]}" "${t4[12]}"

echo
for c in "${checks[@]}"; do echo "$c"; done
exit $failed
