#!/bin/sh
# Whole-program benchmark: installs what it needs, builds an optimised Kavro
# with the benchmark programs, and compares it with mpv and ffplay.
#   bench/run.sh [--runs N] [--seconds S]
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
# Kavro's own packages (Xvfb, ffmpeg, yt-dlp among them), and mpv.
"$here/scripts/install-deps.sh" mpv
build="$here/build-bench"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
exec /usr/bin/python3 "$here/bench/run_bench.py" --build "$build" "$@"
