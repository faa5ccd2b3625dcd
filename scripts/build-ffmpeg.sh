#!/bin/sh
# Builds the FFmpeg that Kavro's audio library links: Debian's source package
# ffmpeg, fetched by apt and unpacked with Debian's patches applied,
# configured with only the network protocols, formats and decoders that the
# library plays, as static PIC libraries in .deps/ffmpeg. A distribution's
# shared FFmpeg brings in a hundred codec and filter libraries that a player
# of audio streams never uses; loading them costs start-up time and resident
# memory.
#
# apt works in a state folder of its own, .deps/apt: its source list is the
# machine's configured Debian sources with their type changed to source
# entries, and its package lists and caches are kept there too, so the
# system's apt configuration and state are only read. The system's trusted
# keys check the signed indexes, and the indexes' checksums the files.
#
# Does nothing, without touching the network, when a build of this
# configuration is present. With --update it refreshes the source index and
# rebuilds when Debian has published a newer version.
# Exits with status 3 when no FFmpeg source can be had through apt.
#   scripts/build-ffmpeg.sh [--update] [PREFIX]
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
update=no
if [ "${1:-}" = --update ]; then
    update=yes
    shift
fi
prefix="${1:-$here/.deps/ffmpeg}"
state="$here/.deps/apt"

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
configuration="$(echo "$CONFIG" | tr '\n' ' ')"

# The stamp holds the version built on its first line, the configuration on
# its second.
stamp="$prefix/.kavro-build"
built_version=""
built_configuration=""
if [ -f "$stamp" ]; then
    built_version="$(sed -n 1p "$stamp")"
    built_configuration="$(sed -n 2p "$stamp")"
fi
if [ "$update" = no ] && [ -n "$built_version" ] && [ "$built_configuration" = "$configuration" ]; then
    exit 0
fi

no_source() {
    echo "build-ffmpeg: $1" >&2
    exit 3
}

# apt with every path it writes inside the private state folder.
private_apt() {
    tool=$1
    shift
    "$tool" -q \
        -o "Dir::Etc::SourceList=$state/sources.list" \
        -o "Dir::Etc::SourceParts=$state/sources.list.d" \
        -o "Dir::State=$state/state" \
        -o "Dir::State::Lists=$state/lists" \
        -o "Dir::State::status=$state/status" \
        -o "Dir::Cache=$state/cache" \
        -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" \
        "$@"
}

# The machine's configured sources as source entries: in one-line lists the
# leading "deb" becomes "deb-src"; in deb822 files the Types field becomes
# "deb-src". Everything else, addresses and keys included, stays as it is.
write_sources() {
    eval "$(apt-config shell system_list Dir::Etc::SourceList/f system_parts Dir::Etc::SourceParts/d)"
    rm -rf "$state/sources.list.d"
    mkdir -p "$state/sources.list.d" "$state/state" "$state/lists/partial" "$state/cache/archives/partial"
    : >"$state/status"
    : >"$state/sources.list"
    one_line() {
        sed -n -E 's/^[[:space:]]*deb(-src)?[[:space:]]+/deb-src /p' "$1" | awk '!seen[$0]++'
    }
    if [ -f "$system_list" ]; then
        one_line "$system_list" >"$state/sources.list"
    fi
    for file in "$system_parts"*.list; do
        [ -f "$file" ] && one_line "$file" >"$state/sources.list.d/${file##*/}"
    done
    for file in "$system_parts"*.sources; do
        [ -f "$file" ] && sed -E 's/^[Tt][Yy][Pp][Ee][Ss]:.*/Types: deb-src/' "$file" \
            >"$state/sources.list.d/${file##*/}"
    done
    return 0
}

# The newest version of the source package that the private index lists.
newest_version() {
    newest=""
    for v in $(private_apt apt-cache showsrc --only-source ffmpeg 2>/dev/null | sed -n 's/^Version: //p'); do
        if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then
            newest=$v
        fi
    done
    echo "$newest"
}

write_sources
echo "build-ffmpeg: refreshing the index of Debian's FFmpeg source" >&2
private_apt apt-get update >"$state/update.log" 2>&1 ||
    no_source "apt could not refresh the source index (see $state/update.log)"
version="$(newest_version)"
[ -n "$version" ] || no_source "no source package ffmpeg in the configured Debian sources"

if [ "$version" = "$built_version" ] && [ "$built_configuration" = "$configuration" ]; then
    echo "build-ffmpeg: FFmpeg $version is built already" >&2
    exit 0
fi

# The files of the version built last are kept in .deps/apt/source/VERSION,
# where apt skips those it has already; older versions' folders go.
bare_version="${version#*:}"
source_dir="$state/source/$bare_version"
if [ -d "$state/source" ]; then
    find "$state/source" -mindepth 1 -maxdepth 1 ! -name "$bare_version" -exec rm -rf {} +
fi
mkdir -p "$source_dir"
(cd "$source_dir" && private_apt apt-get source --download-only --only-source "ffmpeg=$version") \
    >"$state/source.log" 2>&1 ||
    no_source "apt could not download FFmpeg $version (see $state/source.log)"

work="$(mktemp -d "${TMPDIR:-/tmp}/kavro-ffmpeg.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# dpkg-source checks the files against the .dsc and applies Debian's patches.
dpkg-source -x "$source_dir/ffmpeg_$bare_version.dsc" "$work/ffmpeg" >"$work/unpack.log" 2>&1 ||
    { tail -30 "$work/unpack.log" >&2; exit 1; }
cd "$work/ffmpeg"
echo "Building FFmpeg $version (audio only, Debian's source and patches) into $prefix" >&2
# shellcheck disable=SC2086
./configure $CONFIG >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log" >&2; exit 1; }
make -j "$(nproc)" >"$work/make.log" 2>&1 || { tail -30 "$work/make.log" >&2; exit 1; }
rm -rf "$prefix"
make install >/dev/null
printf '%s\n%s\n' "$version" "$configuration" >"$stamp"
