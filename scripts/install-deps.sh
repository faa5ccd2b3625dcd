#!/bin/sh
# Installs every Debian package that building, running and testing Kavro need,
# then builds the FFmpeg that the audio library links (scripts/build-ffmpeg.sh);
# when apt can reach no FFmpeg source, the build links the system's shared
# FFmpeg instead.
# Installs nothing when all of them are present already. Packages given as
# arguments are installed along with them (the benchmark's players).
set -eu

PACKAGES="
build-essential cmake pkg-config
libwxgtk3.2-dev libgtk-3-dev
dpkg-dev nasm xz-utils libgnutls28-dev zlib1g-dev
libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
libsdl2-dev
libre2-dev libicu-dev
nlohmann-json3-dev
libgtest-dev libgmock-dev
libfluidsynth-dev timgm6mb-soundfont
yt-dlp python3
xvfb xauth xdotool ffmpeg
clang-14 libclang-rt-14-dev llvm-14
"

missing=""
for p in $PACKAGES "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing" >&2
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# The audio library's own FFmpeg (built once, then kept in .deps/).
status=0
"$(dirname "$0")/build-ffmpeg.sh" || status=$?
if [ "$status" -eq 3 ]; then
    echo "install-deps: no FFmpeg source reachable through apt; the audio library links the system's shared FFmpeg" >&2
elif [ "$status" -ne 0 ]; then
    exit "$status"
fi
