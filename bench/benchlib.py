"""Shared pieces of Kavro's benchmark scripts: the local HTTP server, a player
run on SDL's disk audio driver with its output read from a FIFO, and the
process measurements taken on the way."""
import array
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "tests", "support")
SILENCE = 328  # 0.01 of full scale in 16-bit samples


class FifoReader(threading.Thread):
    """Drains the FIFO and notes when the first non-silent sample arrived."""

    def __init__(self, path, t0):
        super().__init__(daemon=True)
        self.path, self.t0 = path, t0
        self.first = None
        self.bytes = 0

    def run(self):
        with open(self.path, "rb", buffering=0) as f:
            odd = b""
            while True:
                data = f.read(65536)
                if not data:
                    return
                now = time.monotonic()
                self.bytes += len(data)
                if self.first is None:
                    data, odd = odd + data, b""
                    if len(data) % 2:
                        data, odd = data[:-1], data[-1:]
                    samples = array.array("h")
                    samples.frombytes(data)
                    if any(abs(s) >= SILENCE for s in samples):
                        self.first = now - self.t0


def anonymous_kb(pid):
    """The process's private anonymous resident memory (heap, stacks), in kB."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_player(argv, seconds, workdir, env=None, cwd=None):
    """Starts `argv` with SDL's disk audio driver writing into a FIFO, lets it
    play until `seconds` have passed since its first non-silent sample (or
    until it ends), then ends it with SIGTERM. Returns the seconds to the
    first sample, CPU seconds per minute of playback (start-up included),
    peak RSS and peak anonymous RSS in MB."""
    fifo = os.path.join(workdir, "out.raw")
    if os.path.exists(fifo):
        os.unlink(fifo)
    os.mkfifo(fifo)
    env = dict(env or os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=fifo)
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    reader = FifoReader(fifo, t0)
    reader.start()
    deadline = t0 + 30 + seconds
    anon = 0
    usage = None  # set once the process has ended (it is reaped here, not by Popen)
    while time.monotonic() < deadline:
        pid, _, ended = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            usage = ended
            break
        anon = max(anon, anonymous_kb(proc.pid))
        if reader.first is not None and time.monotonic() - t0 >= reader.first + seconds:
            break
        time.sleep(0.01)
    played = time.monotonic() - t0 - (reader.first or 0)
    if usage is None:
        proc.send_signal(signal.SIGTERM)
        _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    if reader.is_alive():
        # A player that never opened its output leaves the reader waiting
        # for a writer: open the FIFO once to let it go. Without blocking,
        # since the reader may be on its way out meanwhile.
        try:
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
    reader.join(5)
    if reader.first is None:
        raise RuntimeError("no sound from " + " ".join(argv))
    cpu = usage.ru_utime + usage.ru_stime
    return {
        "first": reader.first,
        "cpu_per_min": cpu / played * 60,
        "rss_mb": usage.ru_maxrss / 1024,
        "anon_mb": anon / 1024,
    }


def start_server(root, workdir):
    """The tests' HTTP server serving `root`; returns it and its port."""
    port_file = os.path.join(workdir, "port")
    server = subprocess.Popen(
        [sys.executable, os.path.join(SUPPORT, "http_server.py"), "--root", root,
         "--port-file", port_file, "--exit-with-parent"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(1000):
        if os.path.exists(port_file):
            with open(port_file) as f:
                text = f.read().strip()
            if text:
                return server, int(text)
        time.sleep(0.01)
    server.kill()
    raise RuntimeError("the HTTP server did not start")
