#!/usr/bin/env bash
# Builds the programs and runs their main jobs on the bundled example model.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target brevonix tarsolen xyzgrid
echo "Built build/bin/brevonix, build/bin/tarsolen and build/bin/xyzgrid."
