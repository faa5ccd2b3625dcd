#!/usr/bin/env python3
"""Local HTTP server for Kavro's tests.

Listens on 127.0.0.1 only. Serves the files of --root with HEAD and byte-range
requests, plus a set of special paths that imitate awkward servers (no range
support, no length, an endless ICY radio stream, a stall or a cut in mid-body,
error statuses, an HTML page, redirects, a request that is never answered).
A second "silent" socket accepts connections and never reads or writes.
Every path is described in README.md beside this file.

Standard library only. Quiet unless --verbose. Ends cleanly on SIGTERM/SIGINT.
"""

import argparse
import io
import math
import json
import mimetypes
import os
import re
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 16384
FICKLE_BLOCK = 65536
FICKLE_SHORT_STALL = 2.0
FICKLE_LONG_STALL = 7.0

CONTENT_TYPES = {
    ".mp3": "audio/mpeg",
    ".mp2": "audio/mpeg",
    ".ogg": "audio/ogg",
    ".oga": "audio/ogg",
    ".opus": "audio/ogg",
    ".webm": "audio/webm",
    ".wav": "audio/wav",
    ".aiff": "audio/aiff",
    ".aif": "audio/aiff",
    ".aac": "audio/aac",
    ".m4a": "audio/mp4",
    ".mp4": "audio/mp4",
    ".flac": "audio/flac",
    ".mid": "audio/midi",
    ".midi": "audio/midi",
    ".wma": "audio/x-ms-wma",
    ".mkv": "audio/x-matroska",
    ".raw": "application/octet-stream",
    ".html": "text/html; charset=utf-8",
    ".txt": "text/plain; charset=utf-8",
    ".json": "application/json",
}

PAGE_HTML = (
    b"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Not audio</title></head>\n"
    b"<body><h1>Just a page</h1><p>This page has no media on it.</p>"
    + b"<p>" + b"Filler text. " * 200 + b"</p>"
    b"</body></html>\n"
)


# ---- Ogg pages -------------------------------------------------------------

# Ogg's CRC-32 (polynomial 0x04C11DB7, not reflected, initial value 0, no final
# xor) is zlib's reflected CRC-32 run on bit-reversed bytes, reversed back.
_BIT_REVERSED = bytes(int("{:08b}".format(i)[::-1], 2) for i in range(256))


def ogg_crc(data):
    raw = zlib.crc32(data.translate(_BIT_REVERSED), 0xFFFFFFFF) ^ 0xFFFFFFFF
    return int("{:032b}".format(raw)[::-1], 2)


def ogg_page(header_type, granule, serial, sequence, lacing, body):
    """One Ogg page with its checksum."""
    head = struct.pack("<4sBBqII", b"OggS", 0, header_type, granule, serial, sequence)
    page = bytearray(head + b"\0\0\0\0" + bytes([len(lacing)]) + bytes(lacing) + body)
    struct.pack_into("<I", page, 22, ogg_crc(bytes(page)))
    return bytes(page)


def ogg_pages(data):
    """The pages of an Ogg file: a list of dicts with the page's offset, size,
    header type, granule position, serial, sequence number and lacing values.
    Stops at the first thing that is not a whole page."""
    pages = []
    pos = 0
    while pos + 27 <= len(data) and data[pos:pos + 4] == b"OggS":
        header_type, granule, serial, sequence = struct.unpack_from("<BqII", data, pos + 5)
        nseg = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + nseg]
        size = 27 + nseg + sum(lacing)
        if len(lacing) < nseg or pos + size > len(data):
            break
        pages.append({"offset": pos, "size": size, "type": header_type, "granule": granule,
                      "serial": serial, "sequence": sequence, "lacing": bytes(lacing)})
        pos += size
    return pages


def ogg_granule_rate(data, first):
    """Granule positions per second of the stream whose first page is
    `first` (Vorbis: its sample rate; Opus: always 48000; FLAC: its sample
    rate), or None for other codecs."""
    packet = data[first["offset"] + 27 + len(first["lacing"]):first["offset"] + first["size"]]
    if packet.startswith(b"\x01vorbis") and len(packet) >= 16:
        return struct.unpack_from("<I", packet, 12)[0]
    if packet.startswith(b"OpusHead"):
        return 48000
    if packet.startswith(b"\x7fFLAC") and len(packet) >= 30:
        return int.from_bytes(packet[27:30], "big") >> 4
    return None


ENDLESS_LACING = bytes([255] * 255)
ENDLESS_BODY = bytes(255 * 255)


# ---- WAV headers ---------------------------------------------------------------

WAVHEAD_DATA = 4 * 1024 * 1024


def wav_with_header(rate, channels, bits):
    """A canonical 44-byte PCM WAV header claiming rate, channels and bits,
    then about 4 MB (whole frames) of a sine of about 440 Hz at a quarter of
    full scale on every channel; silence where the rate has no room for that
    sine (below 1000 Hz) or the sample size is not 8, 16, 24 or 32 bits. The
    sizes in the header are kept to their fields' widths (modulo 2^16 or 2^32)."""
    width = max(1, (bits + 7) // 8)
    frame = width * channels
    frames = max(1, WAVHEAD_DATA // frame)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", (36 + frames * frame) & 0xFFFFFFFF,
                         b"WAVE", b"fmt ", 16, 1, channels & 0xFFFF, rate & 0xFFFFFFFF,
                         (rate * frame) & 0xFFFFFFFF, frame & 0xFFFF, bits & 0xFFFF,
                         b"data", (frames * frame) & 0xFFFFFFFF)
    if rate < 1000 or bits not in (8, 16, 24, 32):
        return header + bytes(frames * frame)
    period = max(2, round(rate / 440))   # a whole number of frames per period
    cycle = bytearray()
    for i in range(period):
        v = 0.25 * math.sin(2 * math.pi * i / period)
        if bits == 8:
            sample = bytes([128 + round(v * 127)])
        else:
            sample = round(v * (2 ** (bits - 1) - 1)).to_bytes(width, "little", signed=True)
        cycle += sample * channels
    body = bytes(cycle) * (frames // period + 1)
    return header + body[:frames * frame]


class Config:
    root = "."
    icy_file = "tone.mp3"
    icy_metaint = 16000
    icy_title = "Kavro test tone"
    verbose = False


class RequestLog:
    """Every request the server received, for tests that check what a client asked."""

    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []

    def add(self, entry):
        with self._lock:
            self._entries.append(entry)

    def snapshot(self):
        with self._lock:
            return list(self._entries)

    def clear(self):
        with self._lock:
            self._entries.clear()


REQUESTS = RequestLog()
STOPPING = threading.Event()


class Steering:
    """What control requests (/_endless/<name>) told the named /endless
    streams: their pace, a stall, a cut. A name's settings live on between
    its connections; a control request may come before the stream connects."""

    def __init__(self):
        self.cond = threading.Condition()
        self._streams = {}

    def get(self, name):
        """The settings of `name` (call with cond held); pace and burst stay
        None until a control request or the first connection sets them."""
        st = self._streams.get(name)
        if st is None:
            st = {"bps": None, "burst": None,
                  "stall_until": 0.0, "cuts": 0, "epoch": 0, "sent": 0, "connections": 0}
            self._streams[name] = st
        return st


STEERING = Steering()


class Unsatisfiable(Exception):
    pass


def parse_range(header, size):
    """Returns (start, end) inclusive for a single "bytes=" range, or None
    when there is no usable Range header. Raises Unsatisfiable."""
    if not header:
        return None
    m = re.fullmatch(r"\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*", header)
    if not m:
        return None  # multiple or malformed ranges: serve the whole file
    first, last = m.group(1), m.group(2)
    if first == "" and last == "":
        return None
    if first == "":
        n = int(last)
        if n == 0:
            raise Unsatisfiable()
        start = max(0, size - n)
        end = size - 1
    else:
        start = int(first)
        end = int(last) if last != "" else size - 1
        if end >= size:
            end = size - 1
        if start >= size or start > end:
            raise Unsatisfiable()
    return start, end


class LoopWriter:
    """Writes a file's bytes over and over, with an ICY metadata block after
    every Config.icy_metaint bytes of audio when the client asked for them."""

    def __init__(self, wfile, data, want_meta):
        self.wfile, self.data = wfile, data
        self.meta = icy_meta_block("StreamTitle='%s';" % Config.icy_title) if want_meta else None
        self.pos = 0         # position in the looped file
        self.since_meta = 0  # audio bytes since the last metadata block

    def write(self, limit):
        """Writes at most `limit` audio bytes; returns how many it wrote."""
        n = min(limit, len(self.data) - self.pos)
        if self.meta is not None:
            n = min(n, Config.icy_metaint - self.since_meta)
        self.wfile.write(self.data[self.pos:self.pos + n])
        self.pos = (self.pos + n) % len(self.data)
        if self.meta is not None:
            self.since_meta += n
            if self.since_meta == Config.icy_metaint:
                self.wfile.write(self.meta)
                self.since_meta = 0
        return n


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KavroTestServer/1.0"

    def version_string(self):
        return self.server_version

    # ---- plumbing -------------------------------------------------------

    def log_message(self, fmt, *args):  # noqa: N802 (stdlib name)
        if Config.verbose:
            sys.stderr.write("http_server: %s - %s\n" % (self.address_string(), fmt % args))

    def do_GET(self):  # noqa: N802
        self._dispatch(head=False)

    def do_HEAD(self):  # noqa: N802
        self._dispatch(head=True)

    def _dispatch(self, head):
        parsed = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parsed.path)
        # Blank values kept: "?clear" and "?cut" are flags without a value.
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        REQUESTS.add({
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
        })
        try:
            self._route(path, query, head)
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError, socket.timeout):
            self.close_connection = True

    def _route(self, path, query, head):
        parts = [p for p in path.split("/") if p != ""]
        if not parts:
            return self._simple(404, "not found\n", head)
        first = parts[0]
        rest = "/".join(parts[1:])
        if first == "_requests":
            return self._requests(head, clear="clear" in query)
        if first == "status" and len(parts) == 2 and parts[1].isdigit():
            return self._simple(int(parts[1]), "status %s\n" % parts[1], head)
        if first == "page.html" and len(parts) == 1:
            return self._bytes(200, PAGE_HTML, "text/html; charset=utf-8", head)
        if first == "redirect" and rest:
            code = 302
            target = "/" + rest
            if parsed_query_value(query, "code"):
                code = int(parsed_query_value(query, "code"))
            return self._redirect(code, target, head)
        if first == "hang":
            return self._hang()
        if first == "norange" and rest:
            return self._file(rest, head, ranges=False)
        if first == "nolength" and rest:
            return self._file(rest, head, ranges=False, length=False)
        if first == "stall" and len(parts) >= 4 and is_number(parts[1]) and parts[2].isdigit():
            return self._file("/".join(parts[3:]), head,
                              stall_at=int(parts[2]), stall_seconds=float(parts[1]))
        if first == "paced" and len(parts) >= 3 and parts[1].isdigit():
            return self._file("/".join(parts[2:]), head, bps=int(parts[1]))
        if first == "liar" and rest:
            return self._file(rest, head, ranges=False, advertise_ranges=True)
        if first == "rangehang" and rest:
            m = re.match(r"bytes=(\d+)-", self.headers.get("Range") or "")
            if m and int(m.group(1)) > 0:
                return self._hang()
            return self._file(rest, head)
        if first == "fickle" and rest:
            return self._fickle(rest, head)
        if first == "cut" and len(parts) >= 3 and parts[1].isdigit():
            return self._file("/".join(parts[2:]), head, cut_at=int(parts[1]))
        if first == "endlesspacket" and rest:
            return self._endless_packet(rest, query, head)
        if first == "wavhead" and len(parts) == 4 and all(p.isdigit() for p in parts[1:]):
            rate, channels, bits = (int(p) for p in parts[1:])
            if not (rate < 2 ** 32 and 0 < channels < 2 ** 16 and 0 < bits < 2 ** 16):
                return self._simple(400, "bad wav parameters\n", head)
            return self._file("wavhead.wav", head, data=wav_with_header(rate, channels, bits))
        if first == "_endless" and len(parts) == 2:
            return self._steer(parts[1], query, head)
        if first == "endless" and rest:
            return self._endless(rest, query, head)
        if first == "icy":
            name = rest or Config.icy_file
            bps = parsed_query_value(query, "bps")
            return self._icy(name, head, float(bps) if bps else 0.0)
        return self._file("/".join(parts), head)

    # ---- replies --------------------------------------------------------

    def _simple(self, code, text, head):
        body = text.encode("utf-8")
        self._bytes(code, body, "text/plain; charset=utf-8", head)

    def _bytes(self, code, body, ctype, head, extra=None):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def _requests(self, head, clear):
        body = json.dumps(REQUESTS.snapshot()).encode("utf-8")
        if clear:
            REQUESTS.clear()
        self._bytes(200, body, "application/json", head)

    def _redirect(self, code, target, head):
        self._bytes(code, b"", "text/plain", head, {"Location": target})

    def _hang(self):
        # The request has been read; never answer. Hold the connection until
        # the client gives up or the server stops.
        self.close_connection = True
        self.connection.settimeout(0.5)
        while not STOPPING.is_set():
            try:
                if self.connection.recv(4096) == b"":
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def _resolve(self, name):
        root = os.path.realpath(Config.root)
        full = os.path.realpath(os.path.join(root, name))
        if full != root and not full.startswith(root + os.sep):
            return None
        if not os.path.isfile(full):
            return None
        return full

    def _file(self, name, head, ranges=True, length=True, stall_at=None,
              stall_seconds=0.0, cut_at=None, bps=0, advertise_ranges=None, data=None):
        """Serves the file `name` below the root, or the bytes `data` as if
        they were a file of that name."""
        full = self._resolve(name) if data is None else name
        if full is None:
            return self._simple(404, "not found\n", head)
        size = os.path.getsize(full) if data is None else len(data)
        ctype = CONTENT_TYPES.get(os.path.splitext(full)[1].lower()) \
            or mimetypes.guess_type(full)[0] or "application/octet-stream"
        start, end = 0, size - 1
        code = 200
        if ranges:
            try:
                r = parse_range(self.headers.get("Range"), size)
            except Unsatisfiable:
                return self._bytes(416, b"", "text/plain", head,
                                   {"Content-Range": "bytes */%d" % size,
                                    "Accept-Ranges": "bytes"})
            if r is not None:
                start, end = r
                code = 206
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if ranges if advertise_ranges is None else advertise_ranges:
            self.send_header("Accept-Ranges", "bytes")
        if code == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        if length:
            self.send_header("Content-Length", str(end - start + 1 if size else 0))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if head:
            return
        self.wfile.flush()
        with (open(full, "rb") if data is None else io.BytesIO(data)) as f:
            f.seek(start)
            pos = start
            stop = end + 1
            stall_pending = stall_at is not None and stall_seconds > 0
            began = time.monotonic()
            while pos < stop:
                if cut_at is not None and pos >= cut_at:
                    self._cut()
                    return
                if stall_pending and pos >= stall_at:
                    stall_pending = False
                    self.wfile.flush()
                    if STOPPING.wait(stall_seconds):
                        self.close_connection = True
                        return
                limit = stop
                if cut_at is not None:
                    limit = min(limit, cut_at)
                if stall_pending:
                    limit = min(limit, stall_at)
                data = f.read(min(CHUNK if not bps else max(1, bps // 20), limit - pos))
                if not data:
                    # The file shrank under us: the promised length cannot be kept.
                    self._cut()
                    return
                self.wfile.write(data)
                pos += len(data)
                if bps:
                    self.wfile.flush()
                    ahead = (pos - start) / bps - (time.monotonic() - began)
                    if ahead > 0 and STOPPING.wait(ahead):
                        self.close_connection = True
                        return

    def _fickle(self, name, head):
        # A server that treats range requests by where they start: the file
        # in blocks of FICKLE_BLOCK bytes, taken in turn as served, refused,
        # stalled briefly and stalled past a client's patience.
        # The file's last block is always served: demuxers look for tags
        # there while they open a file.
        full = self._resolve(name)
        size = os.path.getsize(full) if full else 0
        m = re.match(r"bytes=(\d+)-", self.headers.get("Range") or "")
        start = int(m.group(1)) if m else 0
        kind = (start // FICKLE_BLOCK) % 4 if 0 < start < size - FICKLE_BLOCK else 0
        if kind == 1:
            return self._simple(503, "busy\n", head)
        stall = {2: FICKLE_SHORT_STALL, 3: FICKLE_LONG_STALL}.get(kind, 0.0)
        return self._file(name, head, stall_at=start if stall else None, stall_seconds=stall)

    def _cut(self):
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _stream_headers(self, full, want_meta, station):
        """The headers of an endless radio-like reply; `station` adds the
        station's description."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type",
                         CONTENT_TYPES.get(os.path.splitext(full)[1].lower(), "audio/mpeg"))
        self.send_header("icy-name", "Kavro Test Radio")
        if station:
            self.send_header("icy-genre", "Test")
            self.send_header("icy-description", "An endless test tone")
            self.send_header("icy-url", "http://127.0.0.1/")
            self.send_header("icy-br", "128")
            self.send_header("icy-pub", "0")
        if want_meta:
            self.send_header("icy-metaint", str(Config.icy_metaint))
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()

    def _looped_file(self, name, head):
        """The path and bytes of a file to loop, or None after an error reply."""
        full = self._resolve(name)
        if full is None:
            self._simple(404, "not found\n", head)
            return None
        with open(full, "rb") as f:
            data = f.read()
        if not data:
            self._simple(500, "empty file\n", head)
            return None
        return full, data

    def _icy(self, name, head, bps):
        found = self._looped_file(name, head)
        if found is None:
            return None
        full, data = found
        want_meta = self.headers.get("Icy-MetaData", "").strip() == "1"
        self._stream_headers(full, want_meta, station=True)
        if head:
            return
        writer = LoopWriter(self.wfile, data, want_meta)
        sent = 0
        began = time.monotonic()
        while not STOPPING.is_set():
            sent += writer.write(CHUNK)
            if bps > 0:
                ahead = sent / bps - (time.monotonic() - began)
                if ahead > 0 and STOPPING.wait(ahead):
                    return

    def _endless_packet(self, name, query, head):
        """The Ogg file's own pages up to the first one whose granule position
        reaches `seconds` of audio, then endless pages of one packet that
        never ends."""
        full = self._resolve(name)
        if full is None:
            return self._simple(404, "not found\n", head)
        with open(full, "rb") as f:
            data = f.read()
        pages = ogg_pages(data)
        rate = ogg_granule_rate(data, pages[0]) if pages else None
        if not rate:
            return self._simple(415, "not an Ogg file of a known codec\n", head)
        seconds = float(parsed_query_value(query, "seconds") or 3)
        bps = float(parsed_query_value(query, "bps") or 0)
        serial = pages[0]["serial"]
        own = [p for p in pages if p["serial"] == serial]
        cut = next((i for i, p in enumerate(own)
                    if p["granule"] != -1 and p["granule"] >= seconds * rate), len(own) - 1)
        # The first part: whole pages of the file, the last one without its
        # end-of-stream flag.
        first = bytearray(b"".join(data[p["offset"]:p["offset"] + p["size"]]
                                   for p in own[:cut]))
        last = own[cut]
        page = bytearray(data[last["offset"]:last["offset"] + last["size"]])
        if page[5] & 0x04:
            page[5] &= ~0x04 & 0xFF
            struct.pack_into("<I", page, 22, 0)
            struct.pack_into("<I", page, 22, ogg_crc(bytes(page)))
        first += page
        # A packet that ends on the cut page starts afresh on the next one.
        continued = bool(last["lacing"]) and last["lacing"][-1] == 255

        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "audio/ogg")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        sequence = last["sequence"]
        sent = 0
        began = time.monotonic()
        chunk = bytes(first)
        while not STOPPING.is_set():
            for piece in range(0, len(chunk), CHUNK):
                part = chunk[piece:piece + CHUNK]
                self.wfile.write(part)
                sent += len(part)
                if bps > 0:
                    self.wfile.flush()
                    ahead = sent / bps - (time.monotonic() - began)
                    if ahead > 0 and STOPPING.wait(ahead):
                        return
            sequence = (sequence + 1) & 0xFFFFFFFF
            chunk = ogg_page(1 if continued else 0, -1, serial, sequence,
                             ENDLESS_LACING, ENDLESS_BODY)
            continued = True

    def _steer(self, name, query, head):
        with STEERING.cond:
            st = STEERING.get(name)
            now = time.monotonic()
            if "stall" in query:
                seconds = float(parsed_query_value(query, "stall") or 0)
                st["stall_until"] = now + seconds
            if "resume" in query:
                st["stall_until"] = 0.0
            if "burst" in query:
                st["burst"] = int(parsed_query_value(query, "burst"))
            if "bps" in query:
                st["bps"] = float(parsed_query_value(query, "bps"))
                st["epoch"] += 1
            if "cut" in query:
                st["cuts"] += 1
            STEERING.cond.notify_all()
            reply = {"bps": st["bps"], "burst": st["burst"], "sent": st["sent"],
                     "connections": st["connections"],
                     "stalled": st["stall_until"] > now}
        self._bytes(200, json.dumps(reply).encode("utf-8"), "application/json", head)

    def _endless(self, name, query, head):
        """The file looped forever like /icy, paced and steered by name."""
        found = self._looped_file(name, head)
        if found is None:
            return None
        full, data = found
        stream_id = parsed_query_value(query, "id") or ""
        bps = float(parsed_query_value(query, "bps") or 0)
        burst = parsed_query_value(query, "burst")
        want_meta = self.headers.get("Icy-MetaData", "").strip() == "1"
        self._stream_headers(full, want_meta, station=False)
        if head:
            return
        self.wfile.flush()
        writer = LoopWriter(self.wfile, data, want_meta)
        cond = STEERING.cond
        with cond:
            st = STEERING.get(stream_id)
            if st["bps"] is None:
                st["bps"] = bps
            if st["burst"] is None:
                st["burst"] = int(burst) if burst else int(2 * st["bps"])
            st["connections"] += 1
            cuts = st["cuts"]
        try:
            epoch = None        # the pace that `began` and `paced` count for
            began = 0.0
            paced = 0           # bytes sent since `began`
            while not STOPPING.is_set():
                with cond:
                    if st["cuts"] != cuts:
                        return self._cut()
                    now = time.monotonic()
                    if st["stall_until"] > now:
                        epoch = None  # after the stall the pace starts afresh
                        cond.wait(min(st["stall_until"] - now, 0.5))
                        continue
                    if st["epoch"] != epoch:
                        epoch, began, paced = st["epoch"], now, 0
                    rate = st["bps"]
                    n = CHUNK
                    if rate > 0:
                        # Pieces of about a twentieth of a second.
                        piece = int(min(CHUNK, max(256, rate / 20)))
                        allowed = int(st["burst"] + rate * (now - began)) - paced
                        if allowed < piece:
                            cond.wait(min((piece - allowed) / rate, 0.5))
                            continue
                        n = min(CHUNK, allowed)
                n = writer.write(n)
                paced += n
                with cond:
                    st["sent"] += n
        finally:
            with cond:
                st["connections"] -= 1


def icy_meta_block(text):
    raw = text.encode("utf-8")
    blocks = (len(raw) + 15) // 16
    return bytes([blocks]) + raw.ljust(blocks * 16, b"\0")


def parsed_query_value(query, key):
    v = query.get(key)
    return v[0] if v else None


def is_number(s):
    try:
        float(s)
        return True
    except ValueError:
        return False


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        if Config.verbose:
            super().handle_error(request, client_address)


def silent_listener(sock):
    """Accepts connections and never reads from or writes to them."""
    held = []
    sock.settimeout(0.5)
    while not STOPPING.is_set():
        try:
            conn, _ = sock.accept()
            held.append(conn)
        except socket.timeout:
            continue
        except OSError:
            break
    for c in held:
        try:
            c.close()
        except OSError:
            pass


def write_atomic(path, text):
    tmp = "%s.tmp.%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=".", help="folder whose files are served")
    ap.add_argument("--port", type=int, default=0, help="port (0: any free port)")
    ap.add_argument("--port-file", help="write the chosen port here (atomically)")
    ap.add_argument("--silent-port-file",
                    help="write the port of the silent listener here (atomically)")
    ap.add_argument("--print-port", action="store_true",
                    help="print the port (then the silent port) on standard output")
    ap.add_argument("--icy-file", default=Config.icy_file,
                    help="file below --root that /icy loops (default tone.mp3)")
    ap.add_argument("--icy-metaint", type=int, default=Config.icy_metaint)
    ap.add_argument("--exit-with-parent", action="store_true",
                    help="end when the parent process goes away")
    ap.add_argument("--verbose", action="store_true", help="log requests to stderr")
    args = ap.parse_args(argv)

    Config.root = args.root
    Config.icy_file = args.icy_file
    Config.icy_metaint = max(1, args.icy_metaint)
    Config.verbose = args.verbose

    server = Server(("127.0.0.1", args.port), Handler)
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)

    def stop(_signum=None, _frame=None):
        if not STOPPING.is_set():
            STOPPING.set()
            threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)

    threading.Thread(target=silent_listener, args=(silent,), daemon=True).start()

    if args.exit_with_parent:
        parent = os.getppid()

        def watch():
            while not STOPPING.wait(0.5):
                if os.getppid() != parent:
                    stop()
        threading.Thread(target=watch, daemon=True).start()

    port = server.server_address[1]
    silent_port = silent.getsockname()[1]
    # The silent port first: once the main port file exists, both do.
    if args.silent_port_file:
        write_atomic(args.silent_port_file, "%d\n" % silent_port)
    if args.port_file:
        write_atomic(args.port_file, "%d\n" % port)
    if args.print_port or not args.port_file:
        sys.stdout.write("%d\n%d\n" % (port, silent_port))
        sys.stdout.flush()

    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        STOPPING.set()
        server.server_close()
        silent.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
