#!/bin/sh
# Our palette quantizer against libimagequant on the same pictures, side by side.
# Installs the comparison library for this benchmark only, builds with benchmarks
# on and runs the comparison.
set -e
cd "$(dirname "$0")/.."
if ! [ -e /usr/include/libimagequant.h ]; then
  apt-get install -y libimagequant-dev
fi
cmake -S . -B build-bench -DBRIXEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target bench_quant_bench -j "${BRIXEL_JOBS:-4}"
QT_QPA_PLATFORM=offscreen build-bench/bench/bench_quant_bench --benchmark_filter=Compare "$@"
