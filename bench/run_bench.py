#!/usr/bin/env python3
"""Whole-program benchmark: Kavro against mpv and ffplay on one local stream.

Every player plays the same 60-second MP3 tone (44.1 kHz stereo, 128 kbit/s)
from the tests' local HTTP server through SDL's disk audio driver into a FIFO
that this script reads: mpv --no-config --no-video --ao=sdl, ffplay -nodisp,
and Kavro in a window on an Xvfb display of its own. The players take turns
in every round. Measured per run: seconds from launch to the first non-silent
output sample, CPU seconds (user + system, start-up included) per minute of
playback, and peak resident memory. As baselines: the peak resident memory of
a bare wxWidgets frame on the same display (as it is, and with GTK's OpenGL
turned off as Kavro turns it off), and the time to resolve a media
page, Kavro's youtube-dl path (ydl_resolve) against `yt-dlp -J`, on a direct
link to the same file. Last, what looking youtube-dl up adds to Kavro's
start-up (ydl_lookup: the program on PATH and its interpreter, once in a
fresh process). With --system-ffmpeg-build, Kavro built against the system's
shared FFmpeg takes its turn in every round as well.

    run_bench.py --build BUILD_DIR [--system-ffmpeg-build DIR] [--runs 7] [--seconds 60]

BUILD_DIR holds bin/kavro, bin/bare_frame, bin/ydl_resolve and
bin/ydl_lookup, DIR another bin/kavro (run.sh builds them).
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from benchlib import run_player, start_server

STREAM = "tone60.mp3"
SYSTEM_FFMPEG = "Kavro, system's shared FFmpeg"


def make_stream(folder):
    path = os.path.join(folder, STREAM)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", "sine=frequency=440:sample_rate=44100:duration=60",
                    "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", path], check=True)


def start_xvfb():
    """An Xvfb display for the window programs; returns it and its name."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def peak_rss_mb(argv, env, seconds):
    """Peak resident memory of a program that runs until it is ended."""
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    proc.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    return usage.ru_maxrss / 1024


def wall_seconds(argv, env):
    t0 = time.monotonic()
    subprocess.run(argv, env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0


def lookup_seconds(argv, env):
    """The seconds that ydl_lookup reports for its one lookup."""
    done = subprocess.run(argv, env=env, check=True, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return float(done.stdout.split()[0])


def median_of(runs):
    return {k: statistics.median(r[k] for r in runs) for k in runs[0]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--system-ffmpeg-build")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--seconds", type=float, default=60)
    args = ap.parse_args()
    # Ended from outside, the script still stops its server and display.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    bin_dir = os.path.join(os.path.abspath(args.build), "bin")

    with tempfile.TemporaryDirectory(prefix="kavro-bench-") as work:
        media = os.path.join(work, "media")
        os.mkdir(media)
        make_stream(media)
        home = os.path.join(work, "config")
        os.makedirs(os.path.join(home, "Kavro"))
        with open(os.path.join(home, "Kavro", "config.json"), "w") as f:
            f.write('{"volume": 1.0}')
        server, port = start_server(media, work)
        xvfb, display = start_xvfb()
        try:
            url = "http://127.0.0.1:%d/%s" % (port, STREAM)
            # The cache of compiled patterns starts empty: the first round's
            # resolution fills it, later ones read it.
            env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=home,
                       XDG_CACHE_HOME=os.path.join(work, "cache"))
            env.pop("KAVRO_CONFIG_FILE", None)
            players = {
                "Kavro": [os.path.join(bin_dir, "kavro"), url],
                **({SYSTEM_FFMPEG: [os.path.join(os.path.abspath(args.system_ffmpeg_build), "bin", "kavro"), url]}
                   if args.system_ffmpeg_build else {}),
                "mpv": ["mpv", "--no-config", "--no-video", "--ao=sdl", "--really-quiet", url],
                "ffplay": ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url],
            }
            plays = {name: [] for name in players}
            resolve = {"Kavro ydl_url": [], "yt-dlp -J": []}
            bare = {"bare wxWidgets frame": [], "bare wxWidgets frame, GDK_GL=disable": []}
            lookups = []
            for round_ in range(args.runs):
                for name, argv in players.items():
                    plays[name].append(run_player(argv, args.seconds, work, env=env, cwd=work))
                bare["bare wxWidgets frame"].append(peak_rss_mb([os.path.join(bin_dir, "bare_frame")], env, 3))
                bare["bare wxWidgets frame, GDK_GL=disable"].append(
                    peak_rss_mb([os.path.join(bin_dir, "bare_frame")], dict(env, GDK_GL="disable"), 3))
                resolve["Kavro ydl_url"].append(wall_seconds([os.path.join(bin_dir, "ydl_resolve"), url], env))
                resolve["yt-dlp -J"].append(wall_seconds(["yt-dlp", "-J", url], env))
                lookups.append(lookup_seconds([os.path.join(bin_dir, "ydl_lookup")], env))
                print("round %d of %d done" % (round_ + 1, args.runs), file=sys.stderr)
        finally:
            xvfb.terminate()
            xvfb.wait()
            server.terminate()
            server.wait()

    m = {name: median_of(runs) for name, runs in plays.items()}
    bare_mb = {name: statistics.median(runs) for name, runs in bare.items()}
    res = {name: statistics.median(runs) for name, runs in resolve.items()}
    first_resolution = resolve["Kavro ydl_url"][0]
    lookup_ms = statistics.median(lookups) * 1000
    k, mpv, ffp = m["Kavro"], m["mpv"], m["ffplay"]

    print("%d alternating runs, %g s of playback each, %d cores; medians:" % (args.runs, args.seconds,
                                                                           os.cpu_count()))
    print()
    print("| player | first sample (s) | CPU s per minute | peak RSS (MB) |")
    print("|---|---|---|---|")
    for name in players:
        print("| %s | %.3f | %.2f | %.1f |" % (name, m[name]["first"], m[name]["cpu_per_min"],
                                             m[name]["rss_mb"]))
    for name, value in bare_mb.items():
        print("| %s | | | %.1f |" % (name, value))
    print()
    print("| resolution of a direct link | seconds |")
    print("|---|---|")
    for name, value in res.items():
        print("| %s | %.3f |" % (name, value))
    print("| Kavro ydl_url, first run (empty pattern cache) | %.3f |" % first_resolution)
    print()
    print("| youtube-dl lookup at Kavro's start (ms) | median %.3f | largest %.3f |"
          % (lookup_ms, max(lookups) * 1000))
    print()
    rows = [
        ("first sample, Kavro / mpv", k["first"] / mpv["first"], "at most 0.8"),
        ("first sample, Kavro / ffplay", k["first"] / ffp["first"], ""),
        ("CPU per minute, Kavro / mpv", k["cpu_per_min"] / mpv["cpu_per_min"], "at most 0.8"),
        ("CPU per minute, Kavro / ffplay", k["cpu_per_min"] / ffp["cpu_per_min"], "at most 1.0"),
        ("peak RSS, Kavro / mpv", k["rss_mb"] / mpv["rss_mb"], ""),
        ("peak RSS, Kavro / ffplay", k["rss_mb"] / ffp["rss_mb"], ""),
        ("resolution, Kavro / yt-dlp -J", res["Kavro ydl_url"] / res["yt-dlp -J"], "at most 0.8"),
    ]
    if SYSTEM_FFMPEG in m:
        shared = m[SYSTEM_FFMPEG]
        rows += [("first sample, shared FFmpeg / own", shared["first"] / k["first"], ""),
                 ("CPU per minute, shared FFmpeg / own", shared["cpu_per_min"] / k["cpu_per_min"], ""),
                 ("peak RSS, shared FFmpeg / own", shared["rss_mb"] / k["rss_mb"], "")]
    print("| measure | ratio | target |")
    print("|---|---|---|")
    for name, ratio, target in rows:
        print("| %s | %.2f | %s |" % (name, ratio, target))
    # Kavro turns GTK's OpenGL off (GDK_GL=disable) for its window, so the
    # like-for-like baseline is the bare frame with the same setting.
    print("| peak RSS, Kavro - bare frame with GDK_GL=disable | %.1f MB | at most 15 MB |"
          % (k["rss_mb"] - bare_mb["bare wxWidgets frame, GDK_GL=disable"]))
    print("| peak RSS, Kavro - bare frame | %.1f MB | |" % (k["rss_mb"] - bare_mb["bare wxWidgets frame"]))
    print()
    print(json.dumps({"plays": m, "bare_mb": bare_mb, "resolve": res, "first_resolution": first_resolution,
                      "lookup_ms": lookup_ms}))


if __name__ == "__main__":
    main()
