#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs, side by side on the same generated inputs, the
# library's programs and workloads against the references: a hand-tuned C++ writer of the
# suite's own F and I rules (bench/hand_writer.hpp), std::from_chars for list-directed input,
# fread of the same records from a file with 4-byte length markers, a std::to_chars writer
# of the xyzgrid grid; beside them a Fortran program compiled with gfortran, a numpy script
# and plain std::to_chars. Prints one table of medians and ratios (the library's time over
# the contender's) and checks that the outputs agree. Not a test: it never fails on a figure.
#
#   RUNS=N        runs of each contender (default 5); the median is reported
#   BENCH_BUILD   build directory (default build-bench)
#   CPUS=LIST     pin every run to these cores (taskset -c LIST), e.g. CPUS=12,13
#   KEEP=1        keep the work directory with the inputs and outputs
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-5}
build=${BENCH_BUILD:-build-bench}

mkdir -p "$build"
if ! { cmake -S . -B "$build" -DBUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target brevonix xyzgrid \
         bench_driver format_bench binary_records_bench; } >"$build/bench-build.log" 2>&1; then
  cat "$build/bench-build.log"
  exit 1
fi
bin=$root/$build/bin
driver=$bin/bench_driver
pin=()
if [ -n "${CPUS:-}" ]; then pin=(taskset -c "$CPUS"); fi

notes=()
have_gf=0
if command -v gfortran >/dev/null 2>&1; then
  mkdir -p "$build/fortran"
  for p in task5_table list_read f82_write; do
    gfortran -O2 -o "$build/fortran/$p" "bench/fortran/$p.f90"
  done
  have_gf=1
  gf=$root/$build/fortran
else
  notes+=("gfortran is missing: its rows are skipped")
fi
have_np=0
if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  have_np=1
else
  notes+=("numpy for /usr/bin/python3 is missing (apt-get install -y python3-numpy): its row is skipped")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
  echo "work directory: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
"$driver" gen "$work" >/dev/null

declare -A samples   # contender -> milliseconds of each run, blank-separated
declare -A outputs   # contender -> last output

# Wall-clock milliseconds of a whole program run; standard input from $stdin_file.
stdin_file=/dev/null
whole() {
  local key=$1
  shift
  local t0=$EPOCHREALTIME
  "${pin[@]}" "$@" <"$stdin_file" >/dev/null
  local t1=$EPOCHREALTIME
  samples[$key]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) * 1000 }') "
}
# The milliseconds the program reports for its timed part ("ms <value>").
timed() {
  local key=$1
  shift
  local out
  out=$("${pin[@]}" "$@")
  outputs[$key]=$out
  samples[$key]+="$(awk '$1 == "ms" { print $2 }' <<<"$out") "
}

for ((r = 1; r <= runs; r++)); do
  whole t5.lib "$bin/brevonix"
  whole t5.hand "$driver" table-hand "$work"
  ((have_gf)) && whole t5.gf "$gf/task5_table"
  ((have_np)) && whole t5.np /usr/bin/python3 "$root/bench/task5_numpy.py"
  whole t5.tc "$driver" table-to-chars "$work"

  timed list.lib "$driver" list-lib reals.txt
  ((have_gf)) && timed list.gf "$gf/list_read" reals.txt
  timed list.fc "$driver" list-from-chars reals.txt

  timed f82.lib "$driver" f82-lib f82_lib.txt
  timed f82.one "$driver" f82-lib-one f82_lib_one.txt
  timed f82.hand "$driver" f82-hand f82_hand.txt
  ((have_gf)) && timed f82.gf "$gf/f82_write" f82_gfortran.txt
  timed f82.tc "$driver" f82-to-chars f82_to_chars.txt

  timed f10.lib "$driver" f10-lib f10_lib.txt
  timed f10.one "$driver" f10-lib-one f10_lib_one.txt
  timed f10.hand "$driver" f10-hand f10_hand.txt

  timed bin.lib "$driver" binary-lib base.hd
  timed bin.rec "$driver" binary-records base.unf
  timed bin.fr "$driver" binary-fread base.hd
  timed bin.df "$driver" binary-fread-deframe base.hd
  whole bin1.lib "$driver" binary-lib base.hd
  whole bin1.rec "$driver" binary-records base.unf
  whole bin50.lib "$driver" binary-lib-50 base.hd
  whole bin50.rec "$driver" binary-records-50 base.unf

  stdin_file=xyzgrid.in
  whole xyz.lib "$bin/xyzgrid"
  stdin_file=/dev/null
  whole xyz.tc "$driver" xyzgrid-to-chars "$work"
done

median() {
  tr ' ' '\n' <<<"${samples[$1]:-}" | awk 'NF' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Checks of the outputs.
checks=()
same() {  # label file-a file-b [strip-cr]
  local a=$1 b=$2
  if [ "${3:-}" = cr ]; then
    if cmp -s <(tr -d '\r' <"$a") <(tr -d '\r' <"$b"); then echo same; else echo DIFFERENT; fi
  elif cmp -s "$a" "$b"; then echo same; else echo DIFFERENT; fi
}
checks+=("task-5 table, hand-tuned writer vs brevonix: $(same table_hand.arc base.arc)")
checks+=("task-5 table, to_chars vs brevonix: $(same table_to_chars.arc base.arc)")
((have_np)) && checks+=("task-5 table, numpy vs brevonix: $(same table_numpy.arc base.arc)")
((have_gf)) && checks+=("task-5 table, gfortran vs brevonix (CR removed): $(same table_gfortran.arc base.arc cr)")
checks+=("(10F8.2), one statement vs one per record: $(same f82_lib_one.txt f82_lib.txt)")
checks+=("(10F8.2), hand-tuned writer vs library: $(same f82_hand.txt f82_lib.txt)")
checks+=("(10F8.2), to_chars vs library: $(same f82_to_chars.txt f82_lib.txt)")
((have_gf)) && checks+=("(10F8.2), gfortran vs library (CR removed): $(same f82_gfortran.txt f82_lib.txt cr)")
checks+=("(10F10.2), one statement vs one per record: $(same f10_lib_one.txt f10_lib.txt)")
checks+=("(10F10.2), hand-tuned writer vs library: $(same f10_hand.txt f10_lib.txt)")
checks+=("xyzgrid grid, to_chars writer vs xyzgrid: $("$driver" compare-grid grid_to_chars.grd grid.grd)")
sum_of() { awk '$1 == "checksum" { print $2 }' <<<"${outputs[$1]:-}"; }
lib_sum=$(sum_of list.lib)
verdict() { if [ "$1" = "$lib_sum" ]; then echo same; else echo "DIFFERENT ($1 vs $lib_sum)"; fi; }
checks+=("list input, values read by from_chars vs library: $(verdict "$(sum_of list.fc)")")
rec_of() { awk '$1 == "records" { print $2, $4 }' <<<"${outputs[$1]:-}"; }
if [ "$(rec_of bin.rec)" = "$(rec_of bin.lib)" ]; then rsame=same; else rsame="DIFFERENT ($(rec_of bin.rec) vs $(rec_of bin.lib))"; fi
checks+=("binary records, records and checksum by fread vs library: $rsame")
((have_gf)) && checks+=("list input, values read by gfortran vs library: $(verdict "$(sum_of list.gf)")")

# The table: each contender's median and the library's time over it.
line() { printf '%-40s %-30s %10s %7s  %s\n' "$@"; }
row() {  # workload contender key lib-key [target]  (target: ratio the library must stay within)
  local m lm ratio verdict=""
  m=$(median "$3")
  lm=$(median "$4")
  if [ -z "$m" ]; then
    line "$1" "$2" "-" "-" "skipped"
    return
  fi
  if [ "$3" = "$4" ]; then
    line "$1" "$2" "$m" "" ""
    return
  fi
  # the median of the ratios of the runs made in the same round: the load of a shared machine
  # changes from round to round, and both runs of a round meet about the same load
  ratio=$(awk -v a="${samples[$4]}" -v b="${samples[$3]}" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) r[i] = x[i] / y[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
    printf "%.2f", n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2 }')
  if [ -n "${5:-}" ]; then
    verdict=$(awk -v r="$ratio" -v t="$5" 'BEGIN { printf "reference, target <= %.2f: %s", t, (r <= t + 1e-9 ? "met" : "MISSED") }')
  fi
  line "$1" "$2" "$m" "$ratio" "$verdict"
}

echo
echo "Medians of $runs runs, milliseconds${CPUS:+, pinned to cores $CPUS}; ratio = the"
echo "library's time / the contender's time in the same round, the median over the rounds"
echo "(below 1: the library is faster). Task 5, xyzgrid and the binary records' passes: whole"
echo "program runs; the others: the timed part of the run (OPEN, transfer, CLOSE), as each"
echo "program reports it."
echo
line "workload" "contender" "median ms" "ratio" "target"
line "--------" "---------" "---------" "-----" "------"
w="task 5, 10x200x200, 12 sets (whole run)"
row "$w" "brevonix (library)" t5.lib t5.lib
row "$w" "hand-tuned writer" t5.hand t5.lib 1.1
row "$w" "gfortran program" t5.gf t5.lib
row "$w" "numpy script" t5.np t5.lib
row "$w" "std::to_chars" t5.tc t5.lib
w="list-directed input, 10M reals"
row "$w" "library READ(u,*)" list.lib list.lib
row "$w" "std::from_chars" list.fc list.lib 1.1
row "$w" "gfortran READ(u,*)" list.gf list.lib
w="(10F8.2) output, 10M REAL*4"
row "$w" "library, one WRITE" f82.one f82.one
row "$w" "hand-tuned writer" f82.hand f82.one 1.2
row "$w" "gfortran, one WRITE" f82.gf f82.one
row "$w" "std::to_chars" f82.tc f82.one
row "$w" "library, WRITE per record" f82.lib f82.lib
row "$w" "hand-tuned writer" f82.hand f82.lib 1.2
w="(10F10.2) output, 10M REAL*4"
row "$w" "library, one WRITE" f10.one f10.one
row "$w" "hand-tuned writer" f10.hand f10.one 1.2
row "$w" "library, WRITE per record" f10.lib f10.lib
row "$w" "hand-tuned writer" f10.hand f10.lib 1.2
w="binary records, 19.5 MB head file"
row "$w" "library READ(u)" bin.lib bin.lib
row "$w" "fread per record, 4-byte markers" bin.rec bin.lib 1.2
row "$w" "fread (bytes only)" bin.fr bin.lib
row "$w" "stdio, de-framed by hand" bin.df bin.lib
w="binary records, one pass (whole run)"
row "$w" "library READ(u)" bin1.lib bin1.lib
row "$w" "fread per record, 4-byte markers" bin1.rec bin1.lib 1.2
w="binary records, 50 passes (whole run)"
row "$w" "library READ(u), REWIND" bin50.lib bin50.lib
row "$w" "fread per record, rewind" bin50.rec bin50.lib 1.2
w="xyzgrid, 40,000 points (whole run)"
row "$w" "xyzgrid (library)" xyz.lib xyz.lib
row "$w" "std::to_chars writer" xyz.tc xyz.lib 1.1
echo
echo "Outputs:"
for c in "${checks[@]}"; do echo "  $c"; done
for n in "${notes[@]+"${notes[@]}"}"; do echo "note: $n"; done
