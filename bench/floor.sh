#!/usr/bin/env bash
# brevonix and headconv on a large model beside the floor of the same work, measured in the
# same sitting: each run and its floor one after the other in every round, and the median
# of the per-round ratios printed.
#
# The model: 50 layers of 1000 x 999 cells, two head sets (406 MB, as bench/scale.sh makes
# it). The runs and their floors:
#
#   task 5, set 2                  the table; floor: cat of the head file to /dev/null and
#                                  dd of as many bytes as the table from /dev/zero to a file
#                                  in the same directory
#   task 2, set 2, layer 50        the x-y-z list; floor: cat of the head file and of
#                                  grd3char.dat, and dd of the list's bytes
#   headconv from-suite --layout markers, and to-suite of that file back
#                                  floor: a copy of the input with dd conv=fsync (headconv
#                                  puts its output on disk before it renames it)
#   task 3, three cells, every set the hydrograph file; floor: cat of the head file; pinned
#                                  to one core
#
# Every run and floor is pinned to the same cores (one core for task 3). Before each run and
# each floor the outputs are removed and the file system synchronised (untimed), so that
# neither pays for cutting the last output or meets its write-back.
#
#   ROUNDS=N      rounds (default 5)
#   CPUS=LIST     the cores (taskset -c; default: the first four the script may use)
#   SCALE_BUILD   build directory (default build-scale)
#   SCALE_DIR     where the model is generated (default a new directory under /tmp),
#                 removed at the end unless KEEP=1
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-5}
build=${SCALE_BUILD:-build-scale}

mkdir -p "$build"
if ! { cmake -S . -B "$build" -DBUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target brevonix headconv scale_model; } \
     >"$build/floor-build.log" 2>&1; then
  cat "$build/floor-build.log"
  exit 1
fi
bin=$root/$build/bin

# the cores this process may use, as a list; the first four of them unless CPUS is given
allowed=$(taskset -pc $$ | awk -F': ' '{print $2}')
expand() {
  tr ',' '\n' <<<"$1" | awk -F- 'NF == 2 { for (i = $1; i <= $2; i++) print i; next } { print $1 }'
}
if [ -z "${CPUS:-}" ]; then
  CPUS=$(expand "$allowed" | head -4 | paste -sd,)
fi
ncpus=$(expand "$CPUS" | wc -l)
one=$(expand "$CPUS" | head -1)

work=${SCALE_DIR:-$(mktemp -d /tmp/brevonix-floor-XXXXXX)}
mkdir -p "$work"
cleanup() { if [ "${KEEP:-0}" != 1 ]; then rm -rf "$work"; fi; }
trap cleanup EXIT
cd "$work"
"$bin/scale_model" heads "$work" 50 1000 999 2
printf '%s\r\n' "  1    1    1" " 25  500  500" " 50 1000  999" >cells.whp

# Every command below runs pinned to the cores in $pin.
pin=()
seconds() {  # seconds of one call of the function given
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/err" || { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}
control() { printf '%s\r\n' "$@" >brevonix.dat; }
brevonix() { "${pin[@]}" "$bin/brevonix"; }
zeros_to() { "${pin[@]}" dd if=/dev/zero of="$1" bs=1M count="$2" iflag=count_bytes status=none; }
copy_fsync() { "${pin[@]}" dd if="$1" of="$2" bs=1M conv=fsync status=none; }
read_all() { "${pin[@]}" cat "$@" >/dev/null; }

# a first run of each: the page cache warm, the output sizes known
control 5 model 2 table.arc && "$bin/brevonix"
t5_bytes=$(stat -c %s table.arc)
control 2 model 2 layer.xyz 50 && "$bin/brevonix"
t2_bytes=$(stat -c %s layer.xyz)
"$bin/headconv" from-suite model.hd markers.hds --layout markers >/dev/null
rm -f table.arc layer.xyz

# The cases: each has a preparation (untimed), a run, a floor, the files they make, the
# cores (all of CPUS, or one) and the goal for the ratio.
t5_prep() { control 5 model 2 table.arc; }
t5_floor() { read_all model.hd && zeros_to floor.out "$t5_bytes"; }
t2_prep() { control 2 model 2 layer.xyz 50; }
t2_floor() { read_all model.hd grd3char.dat && zeros_to floor.out "$t2_bytes"; }
t3_prep() { control 3 model 2 cells; }
t3_floor() { read_all model.hd; }
hc_from() { "${pin[@]}" "$bin/headconv" from-suite model.hd out.hds --layout markers; }
hc_from_floor() { copy_fsync model.hd floor.out; }
hc_to() { "${pin[@]}" "$bin/headconv" to-suite markers.hds back.hd; }
hc_to_floor() { copy_fsync markers.hds floor.out; }
none() { :; }

names=() goals=()
declare -A prep run floor outs cores
add() { names+=("$1"); prep[$1]=$2; run[$1]=$3; floor[$1]=$4; outs[$1]=$5; cores[$1]=$6; goals+=("$7"); }
add "task 5, set 2" t5_prep brevonix t5_floor "table.arc floor.out" all 1.2
add "task 2, set 2, layer 50" t2_prep brevonix t2_floor "layer.xyz floor.out" all 1.2
add "headconv from-suite --layout markers" none hc_from hc_from_floor "out.hds floor.out" all 1.5
add "headconv to-suite of that file back" none hc_to hc_to_floor "back.hd floor.out" all 1.5
add "task 3, three cells, every set" t3_prep brevonix t3_floor "cells.wp1" one 1.5

declare -A runs floors
for ((r = 1; r <= rounds; ++r)); do
  for n in "${names[@]}"; do
    if [ "${cores[$n]}" = one ]; then pin=(taskset -c "$one"); else pin=(taskset -c "$CPUS"); fi
    # shellcheck disable=SC2086
    rm -f ${outs[$n]} && sync
    ${prep[$n]}
    runs[$n]+="$(seconds "${run[$n]}") "
    # shellcheck disable=SC2086
    rm -f ${outs[$n]} && sync
    floors[$n]+="$(seconds "${floor[$n]}") "
  done
done
rm -f floor.out

echo
echo "$rounds rounds, each run beside its floor; pinned to cores $CPUS ($ncpus of the $(nproc) this"
echo "process may use; task 3 to core $one); seconds: median (fastest to slowest); ratio: the"
echo "median of the per-round ratios run / floor (smallest to largest); /fastest: the fastest"
echo "run over the fastest floor"
echo
printf '%-38s %-22s %-22s %-20s %-9s %s\n' "run" "seconds" "floor seconds" "ratio" "/fastest" "goal"
stats() {  # median (min-max) of a list
  tr ' ' '\n' <<<"$1" | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'
}
failed=0
i=0
for n in "${names[@]}"; do
  goal=${goals[$i]}
  i=$((i + 1))
  ratios=$(awk -v a="${runs[$n]}" -v b="${floors[$n]}" 'BEGIN {
    k = split(a, x, " "); split(b, y, " "); for (j = 1; j <= k; j++) printf "%.4f ", x[j] / y[j] }')
  rs=$(stats "$ratios")
  med=${rs%% *}
  verdict=$(awk -v r="$med" -v g="$goal" 'BEGIN { print (r <= g + 1e-9 ? "met" : "MISSED") }')
  [ "$verdict" = met ] || failed=1
  # the fastest run over the fastest floor: the floor of a shared machine varies most
  fastest=$(awk -v a="${runs[$n]}" -v b="${floors[$n]}" 'BEGIN {
    k = split(a, x, " "); split(b, y, " "); p = x[1]; q = y[1]
    for (j = 2; j <= k; j++) { if (x[j] < p) p = x[j]; if (y[j] < q) q = y[j] }
    printf "%.3f", p / q }')
  printf '%-38s %-22s %-22s %-20s %-9s <= %s %s\n' "$n" "$(stats "${runs[$n]}")" "$(stats "${floors[$n]}")" "$rs" "$fastest" "$goal" "$verdict"
done
exit $failed
