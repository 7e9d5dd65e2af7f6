#!/usr/bin/env bash
# Builds the programs and runs their main jobs on the bundled example model (examples/model):
# the five brevonix tasks, xyzgrid on the x-y-z list of task 2, and three weekly tarsolen
# runs. Everything runs in a scratch copy (build/demo); the example itself is never touched.
# Where gnuplot is installed it also draws the hydrographs of task 3 and the grid as PNGs.
#
#   tools/demo.sh                      build into build/, run in build/demo
#   tools/demo.sh --update-expected    the same, then copy the results into examples/expected
#                                      (do this only on purpose, after checking the results)
# Options for tests and special builds:
#   --bin DIR     take the programs from DIR and do not build
#   --out DIR     run in DIR instead of build/demo (it is emptied first)
#   --no-plots    do not draw the PNGs
#   --quiet       do not show the first lines of each result
#
# Exit status 0 when every run ended normally, 1 when one failed (the others still run).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
model=$root/examples/model
expected=$root/examples/expected
bin=""
out=$root/build/demo
plots=1
quiet=0
update=0

rel() { echo "${1#"$root"/}"; }

while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$(cd "$2" && pwd); shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-plots) plots=0; shift ;;
    --quiet) quiet=1; shift ;;
    --update-expected) update=1; shift ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
done

if [ -z "$bin" ]; then
  if [ $plots = 1 ]; then "$root/tools/setup.sh" demo; else "$root/tools/setup.sh"; fi
  command -v cmake >/dev/null || { echo "demo.sh: cmake is needed (Debian: apt-get install cmake g++ make)" >&2; exit 1; }
  build=$root/build
  log=$(mktemp)
  if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
    # The tests need GoogleTest; without it the programs are built alone, in build-programs.
    echo "(build/ could not be configured, see below; building the programs alone in build-programs)"
    tail -n 5 "$log" | sed 's/^/    /'
    build=$root/build-programs
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  fi
  rm -f "$log"
  cmake --build "$build" -j"$(nproc)" --target brevonix tarsolen xyzgrid >/dev/null
  bin=$build/bin
  echo "Built $(rel "$bin")/brevonix, tarsolen and xyzgrid."
fi
for p in brevonix tarsolen xyzgrid; do
  [ -x "$bin/$p" ] || { echo "demo.sh: $bin/$p is missing" >&2; exit 1; }
done

# The results, relative to the scratch directory; these are what examples/expected keeps.
results=(
  valley/site.ghb valley/temp.dat
  valley/layer1_jul.xyz
  valley/wells.wp1 valley/wells.wp2
  valley/river.flx
  valley/heads_dec.arc
  valley/layer1_jul.grd valley/xyzgrid.console
  weekly/week1/modihd.inp weekly/week1/PAT.DAT weekly/week1/tarsolen.console
  weekly/week2/modihd.inp weekly/week2/PAT.DAT weekly/week2/tarsolen.console
  weekly/week3/modihd.inp weekly/week3/PAT.DAT weekly/week3/tarsolen.console
  weekly/modhd.dat
)

rm -rf "$out"
mkdir -p "$out/valley" "$out/weekly"
out=$(cd "$out" && pwd)
for f in valley.bas valley.hd valley.riv statchar.dat wells.whp ghbchar.dat ghbdchar.dat grd3char.dat; do
  cp "$model/$f" "$out/valley/"
done
cp "$model/weekly/modbas.inp" "$out/weekly/"

failed=0

# Shows the first lines of a text file (line ends shown without their CR), or the lines
# after the first SKIP ones.
show() {
  [ "$quiet" = 1 ] && return 0
  local file=$1 n=${2:-4} skip=${3:-0} lines
  lines=$(wc -l <"$file")
  if [ "$skip" = 0 ]; then
    echo "    $(rel "$file") ($lines line$([ "$lines" = 1 ] || echo s)):"
  else
    echo "    $(rel "$file") ($lines lines; after the $skip counting records):"
  fi
  sed -n "$((skip + 1)),$((skip + n))p" "$file" | sed 's/\r$//; s/^/      | /'
}

# run DIR STDIN PROGRAM: runs a program in DIR, standard input from the file STDIN, standard
# output to DIR/$console when $console is set; reports a failure with the run-time error.
run() {
  local dir=$1 input=$2 prog=$3 status=0
  if [ -n "${console:-}" ]; then
    (cd "$dir" && "$bin/$prog" <"$input" >"$console" 2>"$dir/.stderr") || status=$?
  else
    (cd "$dir" && "$bin/$prog" <"$input" 2>"$dir/.stderr") || status=$?
  fi
  if [ "$status" != 0 ]; then
    echo "  FAILED: $prog in $(rel "$dir") ended with status $status:"
    sed 's/\r$//; s/^/      /' "$dir/.stderr"
    failed=1
  fi
  rm -f "$dir/.stderr"
  return "$status"
}

echo
echo "== brevonix: the five tasks on the valley model ($(rel "$out")/valley)"
task() {
  local t=$1
  shift
  cp "$model/control/task$t.dat" "$out/valley/brevonix.dat"
  echo "  $(head -n 1 "$out/valley/brevonix.dat" | sed 's/\r$//; s/^[0-9]* *//')"
  console="" run "$out/valley" /dev/null brevonix || return 0
  for f in "$@"; do
    case $f in
      *.wp?) show "$out/valley/$f" 4 26 ;;
      *) show "$out/valley/$f" ;;
    esac
  done
}
task 1 site.ghb temp.dat
task 2 layer1_jul.xyz
task 3 wells.wp1 wells.wp2
task 4 river.flx
task 5 heads_dec.arc

echo
echo "== xyzgrid: the x-y-z list of task 2 as a DSAA grid (answers from examples/model/control/xyzgrid.in)"
if console=xyzgrid.console run "$out/valley" "$model/control/xyzgrid.in" xyzgrid; then
  show "$out/valley/xyzgrid.console" 5
  show "$out/valley/layer1_jul.grd" 7
fi

echo
echo "== tarsolen: three weekly runs ($(rel "$out")/weekly)"
for w in 1 2 3; do
  cp "$model/weekly/week$w/modohd.dat" "$model/weekly/week$w/run.mod" "$out/weekly/"
  echo "  week $w:"
  if console=tarsolen.console run "$out/weekly" /dev/null tarsolen; then
    mkdir -p "$out/weekly/week$w"
    mv "$out/weekly/tarsolen.console" "$out/weekly/week$w/"
    cp "$out/weekly/modihd.inp" "$out/weekly/PAT.DAT" "$out/weekly/week$w/"
    show "$out/weekly/week$w/tarsolen.console" 3
    show "$out/weekly/week$w/modihd.inp" 2
    show "$out/weekly/week$w/PAT.DAT" 1
    if [ "$quiet" = 0 ]; then
      size=$(wc -c <"$out/weekly/modhd.dat")
      # Each layer record of 40 x 60 heads takes 9796 bytes on disk: its 44-byte header
      # (one block, 46 bytes) and its 9600-byte array (75 blocks, 9750 bytes).
      size=$(wc -c <"$out/weekly/modhd.dat")
      n=$(((size - 2) / 9796))
      echo "    $(rel "$out")/weekly/modhd.dat: $size bytes, $n layer records:"
      for ((k = 0; k < n; k++)); do
        at=$((1 + k * 9796 + 1))
        read -r kstp kper < <(od -A n -t d4 -j "$at" -N 8 "$out/weekly/modhd.dat")
        read -r ncol nrow ilay < <(od -A n -t d4 -j $((at + 32)) -N 12 "$out/weekly/modhd.dat")
        echo "      | KSTP $kstp  KPER $kper  NCOL $ncol  NROW $nrow  ILAY $ilay"
      done
    fi
  fi
done

echo
if [ "$plots" = 0 ]; then
  echo "== pictures: not drawn (--no-plots)"
elif ! command -v gnuplot >/dev/null 2>&1; then
  echo "== pictures: skipped, gnuplot is not installed (Debian: apt-get install gnuplot-nox)"
else
  terminals=$(gnuplot -e 'set terminal' 2>&1 || true)
  case $terminals in
    *pngcairo*) term="pngcairo size 1000,640" ;;
    *) term="png size 1000,640" ;;
  esac
  mkdir -p "$out/plots"
  echo "== pictures (gnuplot, ${term%% *})"

  # Hydrographs: in each file the 26 counting records come first, then one line per stress
  # period: its number and the heads of up to ten cells, in the order of wells.whp.
  hydrographs() {
    local labels
    labels=$(sed 's/\r$//' "$out/valley/wells.whp" | awk '{printf "L%d,R%d,C%d ", $1, $2, $3}')
    echo "set terminal $term"
    echo "set output '$out/plots/hydrographs.png'"
    echo "set title 'Valley aquifer: hydrographs of the cells in wells.whp (brevonix task 3)'"
    echo "set xlabel 'stress period (month)'; set ylabel 'head (m)'; set grid"
    echo "set key outside right; set xrange [1:12]; set xtics 1"
    echo "labels = '$labels'"
    echo "plot for [i=2:11] '$out/valley/wells.wp1' every ::26 using 1:i with linespoints title word(labels, i-1), \\"
    echo "     for [i=2:3] '$out/valley/wells.wp2' every ::26 using 1:i with linespoints title word(labels, i+9)"
  }

  # Grid: the DSAA rows run from the south (ymin) to the north, a row of 60 values over several
  # lines; they are gathered into a matrix, one line per grid row. The river cells of stress
  # period 1 are placed by their coordinates in grd3char.dat.
  grid() {
    sed 's/\r$//' "$out/valley/layer1_jul.grd" | awk -v m="$out/plots/grid.matrix" -v h="$out/plots/grid.header" '
      NR == 2 { nx = $1; ny = $2 } NR == 3 { x0 = $1; x1 = $2 } NR == 4 { y0 = $1; y1 = $2 }
      NR > 5 { for (i = 1; i <= NF; i++) printf "%s%s", $i, (++n % nx ? " " : "\n") > m }
      END { printf "nx=%d; ny=%d; x0=%s; x1=%s; y0=%s; y1=%s\n", nx, ny, x0, x1, y0, y1 > h }'
    sed 's/\r$//' "$out/valley/valley.riv" | awk 'NR > 2 && NF == 1 { done = 1 } NR > 2 && !done { print $2, $3 }' |
      awk 'NR == FNR { xy[$2 " " $3] = $4 " " $5; next } { print xy[$1 " " $2] }' \
        <(sed 's/\r$//' "$out/valley/grd3char.dat") - >"$out/plots/river.xy"
    echo "set terminal $term"
    echo "set output '$out/plots/grid.png'"
    echo "load '$out/plots/grid.header'"
    echo "dx = (x1 - x0) / (nx - 1); dy = (y1 - y0) / (ny - 1)"
    echo "set title 'Valley aquifer: heads of layer 1 in July (brevonix task 2, gridded by xyzgrid)'"
    echo "set xlabel 'x (m)'; set ylabel 'y (m)'; set cblabel 'head (m)'"
    echo "set key outside bottom center horizontal"
    echo "set size ratio -1; set xrange [x0 - dx/2 : x1 + dx/2]; set yrange [y0 - dy/2 : y1 + dy/2]"
    echo "set palette defined (0 '#08306b', 1 '#2171b5', 2 '#6baed6', 3 '#c6dbef', 4 '#fee391', 5 '#fe9929', 6 '#cc4c02')"
    echo "set contour base; set cntrparam levels incremental 96, 1, 120; unset surface; set view map"
    echo "set table '$out/plots/contours.dat'"
    echo "splot '$out/plots/grid.matrix' matrix using (x0 + \$1 * dx):(y0 + \$2 * dy):3 with lines notitle"
    echo "unset table; unset contour; set surface"
    echo "plot '$out/plots/grid.matrix' matrix using (x0 + \$1 * dx):(y0 + \$2 * dy):3 with image notitle, \\"
    echo "     '$out/plots/contours.dat' with lines lc rgb '#404040' lw 0.8 title 'contours, 1 m', \\"
    echo "     '$out/plots/river.xy' with points pt 5 ps 0.6 lc rgb '#00e5ff' title 'river cells'"
  }

  for p in hydrographs grid; do
    case $p in
      hydrographs) need=$out/valley/wells.wp2 ;;
      grid) need=$out/valley/layer1_jul.grd ;;
    esac
    if [ ! -f "$need" ]; then
      echo "    $p.png: skipped, $(rel "$need") is missing (see the failures above)"
      continue
    fi
    "$p" >"$out/plots/$p.gp"
    if gnuplot "$out/plots/$p.gp" 2>"$out/plots/$p.log"; then
      echo "    $(rel "$out")/plots/$p.png"
    else
      echo "  FAILED: gnuplot on $(rel "$out")/plots/$p.gp:"
      sed 's/^/      /' "$out/plots/$p.log"
      failed=1
    fi
  done
fi

if [ "$update" = 1 ]; then
  if [ "$failed" != 0 ]; then
    echo "demo.sh: a run failed; examples/expected is left as it was" >&2
    exit 1
  fi
  rm -rf "$expected"
  for f in "${results[@]}"; do
    mkdir -p "$expected/$(dirname "$f")"
    cp "$out/$f" "$expected/$f"
  done
  echo
  echo "Copied ${#results[@]} results into examples/expected (review them with git diff)."
fi

echo
if [ "$failed" = 0 ]; then
  echo "All runs ended normally. The results are in $(rel "$out") (valley/, weekly/, plots/)."
else
  echo "Some runs failed (see above). The results made are in $(rel "$out")."
fi
exit "$failed"
