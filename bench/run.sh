#!/bin/sh
# Whole-program benchmark: installs what it needs, builds an optimised Kavro
# with the benchmark programs, and compares it with mpv and ffplay; Kavro
# built against the system's shared FFmpeg plays in the same rounds.
#   bench/run.sh [--runs N] [--seconds S]
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
# Kavro's own packages (Xvfb, ffmpeg, yt-dlp among them), and mpv.
"$here/scripts/install-deps.sh" mpv
build="$here/build-bench"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
# Kavro once more, its audio library linked against the system's shared
# FFmpeg, to play in the same rounds.
system_build="$here/build-bench-sysffmpeg"
cmake -S "$here" -B "$system_build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_BENCH=OFF \
    -DKAVRO_SYSTEM_FFMPEG=ON >/dev/null
cmake --build "$system_build" -j "$(nproc)" --target kavro >/dev/null
exec /usr/bin/python3 "$here/bench/run_bench.py" --build "$build" --system-ffmpeg-build "$system_build" "$@"
