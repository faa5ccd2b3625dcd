#!/bin/sh
# Whole-program benchmark: installs what it needs, builds an optimised Kavro
# with the benchmark programs, and compares it with mpv and ffplay.
#   bench/run.sh [--runs N] [--seconds S]
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
missing=""
for p in mpv ffmpeg yt-dlp xvfb python3; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
fi
build="$here/build-bench"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
exec /usr/bin/python3 "$here/bench/run_bench.py" --build "$build" "$@"
