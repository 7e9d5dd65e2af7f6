#!/usr/bin/env bash
# headconv beside cp on the same generated 2 GB head file (4-byte markers, little-endian,
# single precision, 2,048 layer records of 500 x 500): the time of `headconv to-suite` and
# of `headconv from-suite` back to markers, against `cp` of the input and against `cp`
# followed by `sync` of the copy (headconv flushes its output to disk before it renames it;
# plain cp leaves it in the page cache). Prints the median of RUNS runs (default 3) and the
# ratios. The round trip is compared with the input. Files live under TMPDIR (default /tmp)
# and are removed at the end. Usage: bench/headconv_bench.sh [path/to/headconv]
set -euo pipefail
cd "$(dirname "$0")/.."
HEADCONV=${1:-build/bin/headconv}
RUNS=${RUNS:-3}
RECORDS=${RECORDS:-2048}
if [ ! -x "$HEADCONV" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j6 --target headconv >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/headconv_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/in.hds" "$RECORDS" <<'EOF'
import struct, sys
path, records = sys.argv[1], int(sys.argv[2])
ncol = nrow = 500
nlay = 8
values = struct.pack("<%df" % (ncol * nrow), *[100.0 + (i % 977) * 0.01 for i in range(ncol * nrow)])
arr = struct.pack("<i", len(values)) + values + struct.pack("<i", len(values))
with open(path, "wb") as f:
    for r in range(records):
        kper, ilay = r // nlay + 1, r % nlay + 1
        h = struct.pack("<iiff16siii", 1, kper, 1.0, float(kper), b"            HEAD", ncol, nrow, ilay)
        f.write(struct.pack("<i", 44) + h + struct.pack("<i", 44))
        f.write(arr)
EOF
size=$(stat -c %s "$work/in.hds")

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
timed() {  # seconds of one run of the command
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
run() {  # median of RUNS runs; the output is removed before each run
  local out=$1
  shift
  for _ in $(seq "$RUNS"); do
    rm -f "$out"
    sync
    timed "$@"
  done | median
}
cp_sync() { cp "$1" "$2" && sync "$2"; }

t_cp=$(run "$work/copy" cp "$work/in.hds" "$work/copy")
t_cps=$(run "$work/copy" cp_sync "$work/in.hds" "$work/copy")
rm -f "$work/copy"
t_to=$(run "$work/out.k" "$HEADCONV" to-suite "$work/in.hds" "$work/out.k")
t_from=$(run "$work/back.hds" "$HEADCONV" from-suite "$work/out.k" "$work/back.hds" --layout markers)
same=$(cmp -s "$work/in.hds" "$work/back.hds" && echo "the round trip gives the input byte for byte" ||
  echo "THE ROUND TRIP DIFFERS FROM THE INPUT")

printf 'input: %s bytes, %s layer records of 500 x 500, markers-le-single; median of %s runs\n' "$size" "$RECORDS" "$RUNS"
printf '%-38s %8s %10s %12s\n' "contender" "seconds" "/ cp" "/ cp+sync"
row() { printf '%-38s %8.2f %10.2f %12.2f\n' "$1" "$2" "$(echo "$2 / $t_cp" | bc -l)" "$(echo "$2 / $t_cps" | bc -l)"; }
row "cp" "$t_cp"
row "cp + sync of the copy" "$t_cps"
row "headconv to-suite" "$t_to"
row "headconv from-suite --layout markers" "$t_from"
echo "$same"
