#!/usr/bin/env python3
"""Makes the audio fixtures of Kavro's tests with the ffmpeg command-line tool.

    make_fixtures.py --out DIR [--ffmpeg PATH] [--force] [--jobs N]

Idempotent: a file whose recipe has not changed since it was made is kept.
The tone fixtures hold a sine whose frequency during second k is
200 + 50 * k Hz, with continuous phase (see README.md). Writes
DIR/manifest.json with what was made and what had to be skipped.
"""

import argparse
import concurrent.futures
import csv
import fcntl
import hashlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys

RECIPE_VERSION = 1

BASE_HZ = 200
STEP_HZ = 50
AMPLITUDE = 0.5
LONG_S = 30
SHORT_S = 3
TONE_LONG_S = 75
LONG_MIDI_NOTES = 40
LONG_MIDI_S = 7200

# Phase of the stepped tone, in cycles: the integral of 200 + 50 * floor(t).
# With k = floor(t): 200 t + 50 (k (k - 1) / 2 + k (t - k)).
PHASE = ("(%d*t+%d*(floor(t)*(floor(t)-1)/2+floor(t)*(t-floor(t))))"
         % (BASE_HZ, STEP_HZ))
SAMPLE = "%g*sin(2*PI*%s)" % (AMPLITUDE, PHASE)

FFMPEG = "ffmpeg"


def tone_source(seconds, rate, layout, channels):
    exprs = "|".join([SAMPLE] * channels)
    return "aevalsrc=exprs=%s:s=%d:d=%g:c=%s" % (exprs, rate, seconds, layout)


COMMON_OUT = ["-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact"]

# name suffix -> (ffmpeg output arguments, needed encoder)
ENCODINGS = {
    ".mp3": (["-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"], "libmp3lame"),
    ".mp2": (["-c:a", "mp2", "-b:a", "192k", "-f", "mp2"], "mp2"),
    ".ogg": (["-c:a", "libvorbis", "-q:a", "5", "-f", "ogg"], "libvorbis"),
    ".wav": (["-c:a", "pcm_s16le", "-f", "wav"], "pcm_s16le"),
    ".aiff": (["-c:a", "pcm_s16be", "-f", "aiff"], "pcm_s16be"),
    ".opus": (["-c:a", "libopus", "-b:a", "128k", "-f", "ogg"], "libopus"),
    ".webm": (["-c:a", "libopus", "-b:a", "128k", "-f", "webm"], "libopus"),
    ".aac": (["-c:a", "aac", "-b:a", "160k", "-f", "adts"], "aac"),
    ".m4a": (["-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart", "-f", "ipod"], "aac"),
    "_alac.m4a": (["-c:a", "alac", "-movflags", "+faststart", "-f", "ipod"], "alac"),
    ".flac": (["-c:a", "flac", "-f", "flac"], "flac"),
    "_flac.ogg": (["-c:a", "flac", "-f", "ogg"], "flac"),
    "_he.m4a": (["-c:a", "libfdk_aac", "-profile:a", "aac_he", "-b:a", "64k",
                 "-movflags", "+faststart", "-f", "ipod"], "libfdk_aac"),
}


def vlq(n):
    """A MIDI variable-length quantity."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_file():
    """A format-0 Standard MIDI File: piano C4 E4 G4 C5 (a quarter each at
    120 bpm, i.e. 0.5 s) then a C major chord held for a half note (1 s)."""
    q = 480
    ev = bytearray()
    ev += vlq(0) + b"\xFF\x51\x03" + (500000).to_bytes(3, "big")  # 120 bpm
    ev += vlq(0) + b"\xFF\x58\x04\x04\x02\x18\x08"                 # 4/4
    ev += vlq(0) + b"\xC0\x00"                                     # piano
    for note in (60, 64, 67, 72):
        ev += vlq(0) + bytes([0x90, note, 100])
        ev += vlq(q) + bytes([0x80, note, 64])
    chord = (60, 64, 67)
    for note in chord:
        ev += vlq(0) + bytes([0x90, note, 100])
    for i, note in enumerate(chord):
        ev += vlq(2 * q if i == 0 else 0) + bytes([0x80, note, 64])
    ev += vlq(0) + b"\xFF\x2F\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, q)
    return header + b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)


def long_silence_midi_file():
    """A format-0 Standard MIDI File (480 ticks per quarter, 120 bpm): 40
    piano notes of 0.25 s each on distinct pitches (10 s of music), then a
    note-off for a note that is not sounding, two hours after the start, and
    the end of the track at the same tick."""
    q = 480
    ticks_per_second = 2 * q  # 120 bpm
    ev = bytearray()
    ev += vlq(0) + b"\xFF\x51\x03" + (500000).to_bytes(3, "big")
    ev += vlq(0) + b"\xC0\x00"
    for i in range(LONG_MIDI_NOTES):
        note = 40 + i
        ev += vlq(0) + bytes([0x90, note, 100])
        ev += vlq(q // 2) + bytes([0x80, note, 64])
    music_ticks = LONG_MIDI_NOTES * (q // 2)
    ev += vlq(LONG_MIDI_S * ticks_per_second - music_ticks) + bytes([0x80, 60, 0])
    ev += vlq(0) + b"\xFF\x2F\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, q)
    return header + b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)


HLS_S = 4
# HLS sets: playlist name -> (piece prefix, piece suffix, segment format,
# its options, ffmpeg output arguments, needed encoder). The pieces are cut
# from one continuous encoding, each a complete file with its own headers.
# MP3 pieces carry no ID3 tag and no Xing frame, so that the pieces played
# one after another are the continuous stream. The Ogg pieces are made
# without the bitexact flag: each gets its own random serial number, as the
# pieces of a chained Ogg stream must.
HLS_SETS = {
    "hls_opus.m3u8": ("hls_opus_", ".opus", "ogg", None,
                      ["-c:a", "libopus", "-b:a", "128k"], "libopus", False),
    "hls_mp3.m3u8": ("hls_mp3_", ".mp3", "mp3", "write_xing=0:id3v2_version=0",
                     ["-c:a", "libmp3lame", "-b:a", "128k"], "libmp3lame", True),
}


NOT_AUDIO = b"This is a plain text file.\nIt holds no audio at all.\n" * 20


def recipes(encoders, out_dir):
    """name -> (kind, details, stage) for every fixture; kind is "ffmpeg",
    "bytes", "segments" or "skip". "segments" makes a set of HLS pieces and
    their playlist (named by the playlist). Stage 0 files are made first: the stereo WAV masters
    that the stage 1 encodings read (evaluating the tone once is faster)."""
    out = {}
    long_src = ["-f", "lavfi", "-i", tone_source(LONG_S, 44100, "stereo", 2)]
    short_src = ["-f", "lavfi", "-i", tone_source(SHORT_S, 44100, "stereo", 2)]

    def add(name, src, args, encoder, stage=1):
        if encoder not in encoders:
            out[name] = ("skip", "this ffmpeg has no %s encoder" % encoder, stage)
        else:
            out[name] = ("ffmpeg", (src, args), stage)

    wav_args, wav_enc = ENCODINGS[".wav"]
    add("tone.wav", long_src, wav_args, wav_enc, stage=0)
    add("short.wav", short_src, wav_args, wav_enc, stage=0)
    if "tone.wav" in out and out["tone.wav"][0] == "skip":
        return out
    # The master's recipe goes into the key of everything made from it.
    long_master = ["-i", os.path.join(out_dir, "tone.wav"), "#" + long_src[3]]
    short_master = ["-i", os.path.join(out_dir, "short.wav"), "#" + short_src[3]]
    for suffix, (args, enc) in ENCODINGS.items():
        if suffix == ".wav":
            continue
        add("tone" + suffix, long_master, args, enc)
        if suffix != "_he.m4a" or enc in encoders:
            add("short" + suffix, short_master, args, enc)
    add("tone.s16le", long_master, ["-c:a", "pcm_s16le", "-f", "s16le"], "pcm_s16le")
    add("mono22050.mp3", ["-f", "lavfi", "-i", tone_source(10, 22050, "mono", 1)],
        ["-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3"], "libmp3lame")
    surround = ["-f", "lavfi", "-i", tone_source(10, 44100, "5.1", 6)]
    add("surround51.flac", surround, ["-c:a", "flac", "-f", "flac"], "flac")
    add("surround51.wav", surround, ["-c:a", "pcm_s16le", "-f", "wav"], "pcm_s16le")
    add("unsupported.wma", ["-f", "lavfi", "-i", tone_source(5, 44100, "stereo", 2)],
        ["-c:a", "wmav2", "-b:a", "128k", "-f", "asf"], "wmav2")
    add("tone_long.mp3", ["-f", "lavfi", "-i", tone_source(TONE_LONG_S, 44100, "stereo", 2)],
        *ENCODINGS[".mp3"])
    hls_src = ["-t", str(HLS_S)] + long_master
    for name, (prefix, suffix, fmt, fmt_opts, args, enc, bitexact) in HLS_SETS.items():
        if enc not in encoders:
            out[name] = ("skip", "this ffmpeg has no %s encoder" % enc, 1)
            continue
        pieces = ["%s%d%s" % (prefix, i, suffix) for i in range(HLS_S)]
        out[name] = ("segments", {"src": hls_src, "args": args, "format": fmt,
                                  "format_options": fmt_opts, "bitexact": bitexact,
                                  "pattern": prefix + "%d" + suffix, "pieces": pieces}, 1)
    out["notes.mid"] = ("bytes", midi_file(), 1)
    out["long_silence.mid"] = ("bytes", long_silence_midi_file(), 1)
    out["not_audio.txt"] = ("bytes", NOT_AUDIO, 1)
    return out


def recipe_key(kind, details):
    h = hashlib.sha256()
    h.update(("%d:%s:" % (RECIPE_VERSION, kind)).encode())
    if isinstance(details, bytes):
        h.update(details)
    else:
        h.update(json.dumps(details).encode())
    return h.hexdigest()


def list_encoders():
    try:
        text = subprocess.run([FFMPEG, "-hide_banner", "-encoders"], capture_output=True,
                              text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit("make_fixtures: cannot run %s -encoders: %s" % (FFMPEG, e))
    names = set()
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and len(parts[0]) == 6 and parts[0][0] in "AVS":
            names.add(parts[1])
    return names


def hls_playlist(durations, pieces):
    """An HLS media playlist of the pieces, by name relative to itself."""
    lines = ["#EXTM3U", "#EXT-X-VERSION:3",
             "#EXT-X-TARGETDURATION:%d" % math.ceil(max(durations)),
             "#EXT-X-MEDIA-SEQUENCE:0"]
    for d, piece in zip(durations, pieces):
        lines += ["#EXTINF:%.6f," % d, piece]
    lines.append("#EXT-X-ENDLIST")
    return ("\n".join(lines) + "\n").encode()


def make_segments(out_dir, name, d):
    """Cuts one encoding into pieces of a second with ffmpeg's segment muxer
    (the last piece takes what is left), moves them into out_dir and writes
    the playlist last."""
    work = os.path.join(out_dir, ".tmp.%d.%s.d" % (os.getpid(), name))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        src = [a for a in d["src"] if not a.startswith("#")]
        out = ["-map_metadata", "-1", "-flags:a", "+bitexact"]
        if d["bitexact"]:
            out += ["-fflags", "+bitexact"]
        seg = ["-f", "segment", "-segment_format", d["format"],
               "-segment_times", ",".join(str(i) for i in range(1, len(d["pieces"]))),
               "-segment_list", os.path.join(work, "list.csv"),
               "-segment_list_type", "csv"]
        if d["format_options"]:
            seg += ["-segment_format_options", d["format_options"]]
        cmd = [FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] \
            + src + out + d["args"] + seg + [os.path.join(work, d["pattern"])]
        r = subprocess.run(cmd, capture_output=True, text=True)
        made = sorted(f for f in os.listdir(work) if f != "list.csv")
        if r.returncode != 0 or made != sorted(d["pieces"]):
            raise RuntimeError("ffmpeg failed for %s (made %s):\n%s\n%s"
                               % (name, made, " ".join(cmd), r.stderr))
        durations = {}
        with open(os.path.join(work, "list.csv")) as f:
            for row in csv.reader(f):
                durations[row[0]] = float(row[2]) - float(row[1])
        for piece in d["pieces"]:
            os.replace(os.path.join(work, piece), os.path.join(out_dir, piece))
        tmp = os.path.join(work, name)
        with open(tmp, "wb") as f:
            f.write(hls_playlist([durations[p] for p in d["pieces"]], d["pieces"]))
        os.replace(tmp, os.path.join(out_dir, name))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return name


def make_one(out_dir, name, kind, details):
    if kind == "segments":
        return make_segments(out_dir, name, details)
    final = os.path.join(out_dir, name)
    tmp = os.path.join(out_dir, ".tmp.%d.%s" % (os.getpid(), name))
    try:
        if kind == "bytes":
            with open(tmp, "wb") as f:
                f.write(details)
        else:
            src, args = details
            src = [a for a in src if not a.startswith("#")]
            cmd = [FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] \
                + src + COMMON_OUT + args + [tmp]
            r = subprocess.run(cmd, capture_output=True, text=True)
            if r.returncode != 0 or not os.path.exists(tmp) or os.path.getsize(tmp) == 0:
                raise RuntimeError("ffmpeg failed for %s:\n%s\n%s"
                                   % (name, " ".join(cmd), r.stderr))
        os.replace(tmp, final)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)
    return name


def main():
    global FFMPEG
    ap = argparse.ArgumentParser(description="Make Kavro's test fixtures.")
    ap.add_argument("--out", required=True, help="folder for the fixtures")
    ap.add_argument("--ffmpeg", default="ffmpeg", help="the ffmpeg program")
    ap.add_argument("--force", action="store_true", help="make every file again")
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    args = ap.parse_args()
    FFMPEG = args.ffmpeg
    if shutil.which(FFMPEG) is None:
        sys.exit("make_fixtures: %s not found" % FFMPEG)

    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    # One maker at a time per folder.
    with open(os.path.join(out_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return build(out_dir, args)


def build(out_dir, args):
    manifest_path = os.path.join(out_dir, "manifest.json")
    old = {}
    if not args.force:
        try:
            with open(manifest_path) as f:
                old = json.load(f).get("files", {})
        except (OSError, ValueError):
            old = {}

    todo = [[], []]
    files = {}
    skipped = {}
    stale_master = False
    table = sorted(recipes(list_encoders(), out_dir).items(), key=lambda kv: kv[1][2])
    for name, (kind, details, stage) in table:
        if kind == "skip":
            skipped[name] = details
            continue
        key = recipe_key(kind, details)
        files[name] = {"recipe": key}
        made_files = [name]
        if kind == "segments":
            files[name]["pieces"] = details["pieces"]
            made_files += details["pieces"]
        paths = [os.path.join(out_dir, n) for n in made_files]
        if old.get(name, {}).get("recipe") == key \
                and all(os.path.isfile(p) and os.path.getsize(p) > 0 for p in paths) \
                and not (stage == 1 and stale_master):
            continue
        if stage == 0:
            stale_master = True
        todo[stage].append((name, kind, details))

    failures = []
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        for stage in todo:
            futures = [pool.submit(make_one, out_dir, *t) for t in stage]
            for fut in futures:
                try:
                    fut.result()
                except Exception as e:  # noqa: BLE001 - reported below
                    failures.append(str(e))
            if failures:
                break

    for name in list(files):
        path = os.path.join(out_dir, name)
        if os.path.isfile(path):
            files[name]["size"] = os.path.getsize(path)
        else:
            del files[name]

    manifest = {"version": RECIPE_VERSION,
                "tone": {"base_hz": BASE_HZ, "step_hz": STEP_HZ, "amplitude": AMPLITUDE,
                         "formula": "f(second k) = %d + %d * k Hz" % (BASE_HZ, STEP_HZ)},
                "files": files, "skipped": skipped}
    tmp = manifest_path + ".tmp.%d" % os.getpid()
    with open(tmp, "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
    os.replace(tmp, manifest_path)

    for name, why in sorted(skipped.items()):
        print("make_fixtures: skipped %s (%s)" % (name, why))
    if failures:
        for f in failures:
            print("make_fixtures: " + f, file=sys.stderr)
        return 1
    made = len(todo[0]) + len(todo[1])
    print("make_fixtures: %d made, %d up to date in %s" % (made, len(files) - made, out_dir))
    return 0


if __name__ == "__main__":
    sys.exit(main())
