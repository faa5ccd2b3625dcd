#!/bin/sh
# Builds the FFmpeg that Kavro's audio library links: Debian's FFmpeg source,
# checked against its published SHA-256, configured with only the network
# protocols, formats and decoders that the library plays, as static PIC
# libraries in .deps/ffmpeg. A distribution's shared FFmpeg brings in a
# hundred codec and filter libraries that a player of audio streams never
# uses; loading them costs start-up time and resident memory.
# Does nothing when the build for this version and configuration is present.
#   scripts/build-ffmpeg.sh [PREFIX]
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${1:-$here/.deps/ffmpeg}"

VERSION=5.1.9
SHA256=d9b593bb2ba93d4b50f74177e0cdcd41747e708596367deed0c30348a71dd176
TARBALL="ffmpeg_${VERSION}.orig.tar.xz"
MIRRORS="
http://deb.debian.org/debian/pool/main/f/ffmpeg
http://deb.debian.org/debian-security/pool/updates/main/f/ffmpeg
https://snapshot.debian.org/archive/debian/20250520T000000Z/pool/main/f/ffmpeg
"

DEMUXERS="mp3 ogg wav aiff mov aac loas flac matroska asf hls mpegts"
DECODERS="mp1 mp1float mp2 mp2float mp3 mp3float vorbis opus aac aac_latm alac flac
pcm_u8 pcm_s8 pcm_s16le pcm_s16be pcm_s24le pcm_s24be pcm_s32le pcm_s32be
pcm_f32le pcm_f32be pcm_f64le pcm_f64be"
PARSERS="mpegaudio aac aac_latm flac opus vorbis"
PROTOCOLS="http https tls tcp crypto ftp"

join() { echo "$*" | tr -s ' \n' ','; }
CONFIG="--prefix=$prefix --enable-static --disable-shared --enable-pic
--disable-programs --disable-doc --disable-debug --disable-autodetect
--disable-everything --disable-avdevice --disable-avfilter --disable-swscale
--disable-postproc --enable-gnutls --enable-zlib
--enable-demuxer=$(join $DEMUXERS) --enable-decoder=$(join $DECODERS)
--enable-parser=$(join $PARSERS) --enable-protocol=$(join $PROTOCOLS)"
stamp="$prefix/.kavro-build"
wanted="$VERSION $(echo "$CONFIG" | tr '\n' ' ')"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kavro-ffmpeg.XXXXXX")"
trap 'rm -rf "$work"' EXIT
for mirror in $MIRRORS; do
    if curl -fsSL --retry 3 -o "$work/$TARBALL" "$mirror/$TARBALL"; then
        if echo "$SHA256  $work/$TARBALL" | sha256sum -c --status; then
            break
        fi
        echo "build-ffmpeg: $mirror/$TARBALL does not match its checksum" >&2
    fi
    rm -f "$work/$TARBALL"
done
if [ ! -f "$work/$TARBALL" ]; then
    echo "build-ffmpeg: could not download $TARBALL" >&2
    exit 1
fi
tar -xJf "$work/$TARBALL" -C "$work"
cd "$work/ffmpeg-$VERSION"
echo "Building FFmpeg $VERSION (audio only) into $prefix" >&2
# shellcheck disable=SC2086
./configure $CONFIG >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log" >&2; exit 1; }
make -j "$(nproc)" >"$work/make.log" 2>&1 || { tail -30 "$work/make.log" >&2; exit 1; }
rm -rf "$prefix"
make install >/dev/null
echo "$wanted" >"$stamp"
