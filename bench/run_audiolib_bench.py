#!/usr/bin/env python3
"""Compares Kavro's audio library with ffplay on the same local stream.

Both play the address through SDL's disk audio driver into a FIFO that this
script reads. For each run it reports the time from start to the first
non-silent output sample, CPU seconds per minute of playback (start-up included), peak resident
memory, and the peak of its private anonymous part (heap and stacks, without
the shared libraries' pages).

    run_audiolib_bench.py --build BUILD_DIR [--runs 3] [--seconds 15] [--file tone.mp3]

BUILD_DIR is a build tree with bin/audiolib_play (target audiolib_play) and
the fixtures (run the test fixtures_setup, or let this script make them).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from benchlib import SUPPORT, run_player, start_server


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--file", default="tone.mp3")
    args = ap.parse_args()

    ours = os.path.join(args.build, "bin", "audiolib_play")
    fixtures = os.path.join(args.build, "fixtures")
    if not os.path.exists(os.path.join(fixtures, args.file)):
        subprocess.run([sys.executable, os.path.join(SUPPORT, "make_fixtures.py"), "--out", fixtures],
                       check=True)
    with tempfile.TemporaryDirectory(prefix="kavro-bench-") as workdir:
        server, port = start_server(fixtures, workdir)
        try:
            url = "http://127.0.0.1:%d/%s" % (port, args.file)
            players = {
                "audiolib_play": [ours, url],
                "ffplay -nodisp": ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url],
            }
            results = {name: [] for name in players}
            for _ in range(args.runs):
                for name, argv in players.items():
                    results[name].append(run_player(argv, args.seconds, workdir))
        finally:
            server.terminate()
            server.wait()

    print("%d runs of %g s each of %s from a local HTTP server; medians:" % (args.runs, args.seconds, args.file))
    print("| player | first sample (s) | CPU s per minute | peak RSS (MB) | peak anonymous RSS (MB) |")
    print("|---|---|---|---|---|")
    medians = {}
    for name, runs in results.items():
        m = {k: statistics.median(r[k] for r in runs) for k in runs[0]}
        medians[name] = m
        print("| %s | %.3f | %.2f | %.1f | %.1f |" % (name, m["first"], m["cpu_per_min"], m["rss_mb"],
                                                 m["anon_mb"]))
    a, b = medians["audiolib_play"], medians["ffplay -nodisp"]
    print()
    print("ratios (ours / ffplay): first sample %.2f (target <= 0.7), CPU %.2f (target <= 1.0), "
          "peak RSS %.2f (target <= 0.5), peak anonymous RSS %.2f"
          % (a["first"] / b["first"], a["cpu_per_min"] / b["cpu_per_min"], a["rss_mb"] / b["rss_mb"],
             a["anon_mb"] / b["anon_mb"]))


if __name__ == "__main__":
    main()
