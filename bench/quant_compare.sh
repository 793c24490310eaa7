#!/bin/sh
# Our palette quantizer against libimagequant on the same pictures, side by side.
# Installs the comparison library for this benchmark only, builds with benchmarks
# on and runs the comparison. QUANT_PHOTO names a photograph (any picture file
# ffmpeg reads) to compare on as well; it is scaled to 320 x 240.
set -e
cd "$(dirname "$0")/.."
if ! [ -e /usr/include/libimagequant.h ]; then
  apt-get install -y libimagequant-dev
fi
cmake -S . -B build-bench -DBRIXEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target bench_quant_bench -j "${BRIXEL_JOBS:-4}"
if [ -n "$QUANT_PHOTO" ]; then
  ffmpeg -v error -y -i "$QUANT_PHOTO" -vf scale=320:240 -frames:v 1 -f rawvideo -pix_fmt rgb24 \
    build-bench/quant_photo.rgb
  export BRIXEL_QUANT_PHOTO="$PWD/build-bench/quant_photo.rgb"
fi
QT_QPA_PLATFORM=offscreen build-bench/bench/bench_quant_bench --benchmark_filter=Compare "$@"
