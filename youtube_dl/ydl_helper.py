"""Kavro's youtube-dl helper.

Runs under the Python that runs the installed yt-dlp (or youtube-dl) program
and owns one extractor object for the rest of the run.

    ydl_helper.py REQUEST_FD ANSWER_FD PROGRAM [PATTERN_CACHE]

Requests arrive one JSON object a line on REQUEST_FD; each answer goes, one
JSON object a line, to ANSWER_FD. Standard output and the error stream are
left alone, so whatever youtube-dl prints there (its "ERROR:" and "WARNING:"
lines) lands where Kavro's own output goes. PROGRAM is the yt-dlp (or
youtube-dl) program that was found on PATH: when it is a self-contained zip
application, the module is imported from that file, before the interpreter's
own module path is tried. PATTERN_CACHE, when given, names the file of the
cache of compiled regular expressions (ydl_pattern_cache.py beside this
file).

With yt-dlp, the "formats" of a record are put into youtube-dl's order, from
the lowest ranked to the highest (ydl_format_order.py beside this file), as
youtube-dl's own site extractors leave them.

Requests and answers:
  {"op": "create", "params": {...}}
      -> {"ok": true, "pid": ..., "object": ..., "module": ...}
  {"op": "extract_info", "url": ..., "download": ..., "process": ...}
      -> {"ok": true, "pid": ..., "object": ..., "info": {...}}
  a failure -> {"ok": false, "error": <kind>, "message": <its text>}
     <kind> is "DownloadError" for youtube-dl's download error, "missing"
     when neither module can be imported, and the exception's class name
     for anything else.
"""

import importlib
import json
import math
import os
import sys
import zipfile

import ydl_format_order

MODULES = ("yt_dlp", "youtube_dl")


def zip_application_modules(program):
    """The names of MODULES that the zip application `program` holds; None
    when it is no zip application."""
    try:
        with zipfile.ZipFile(program) as archive:
            tops = {name.partition("/")[0] for name in archive.namelist()}
    except (OSError, zipfile.BadZipFile):
        return None
    return [name for name in MODULES if name in tops or name + ".py" in tops]


def load_module(program):
    """yt_dlp, else youtube_dl: first from the program itself when it is a zip
    application, then from the interpreter's module path. None when neither
    can be imported."""
    names = list(MODULES)
    inside = zip_application_modules(program) if program else None
    if inside is not None:
        sys.path.insert(0, program)
        names = inside + [name for name in MODULES if name not in inside]
    for name in names:
        try:
            return importlib.import_module(name)
        except ImportError:
            continue
    return None


def as_text(value):
    """A text that JSON carries: lone surrogates (bytes that were not UTF-8)
    become U+FFFD."""
    try:
        raw = value.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        raw = value.encode("utf-8", "surrogatepass")
    return raw.decode("utf-8", "replace")


def plain(value):
    """The record with every value JSON cannot carry turned into text."""
    if value is None or isinstance(value, (bool, int)):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else str(value)
    if isinstance(value, str):
        return as_text(value)
    if isinstance(value, dict):
        return {as_text(k if isinstance(k, str) else str(k)): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return as_text(str(value))


class Channel:
    def __init__(self, request_fd, answer_fd):
        self.requests = os.fdopen(request_fd, "rb")
        self.answer_fd = answer_fd

    def read(self):
        line = self.requests.readline()
        if not line:
            return None
        return json.loads(line)

    def write(self, answer):
        data = (json.dumps(answer, ensure_ascii=True, allow_nan=False) + "\n").encode("ascii")
        while data:
            written = os.write(self.answer_fd, data)
            data = data[written:]


def failure(kind, message):
    return {"ok": False, "error": kind, "message": as_text(message)}


def install_pattern_cache(path):
    """The cache of compiled regular expressions, in place before youtube-dl
    is imported; None when there is none."""
    if not path:
        return None
    folder = os.path.dirname(os.path.abspath(__file__))
    if folder not in sys.path:
        sys.path.insert(0, folder)
    import ydl_pattern_cache
    return ydl_pattern_cache.install(path)


def main():
    channel = Channel(int(sys.argv[1]), int(sys.argv[2]))
    program = sys.argv[3] if len(sys.argv) > 3 else None
    patterns = install_pattern_cache(sys.argv[4] if len(sys.argv) > 4 else None)
    module = load_module(program)
    if module is None:
        channel.read()
        channel.write(failure(
            "missing",
            "yt-dlp is not installed: %s can import neither yt_dlp nor youtube_dl"
            % sys.executable))
        return 1
    download_error = module.utils.DownloadError
    reorder = module.__name__ == "yt_dlp"

    ydl = None
    while True:
        request = channel.read()
        if request is None:
            return 0
        op = request.get("op")
        try:
            if op == "create":
                if ydl is not None:
                    raise RuntimeError("the extractor object exists already")
                ydl = module.YoutubeDL(request["params"])
                answer = {"ok": True, "module": module.__name__}
            elif op == "extract_info":
                if ydl is None:
                    raise RuntimeError("no extractor object")
                info = ydl.extract_info(request["url"], download=request["download"],
                                        process=request["process"])
                if reorder:
                    info = ydl_format_order.in_youtube_dl_order(info)
                answer = {"ok": True, "info": plain(info)}
            else:
                raise RuntimeError("unknown request %r" % (op,))
            answer["pid"] = os.getpid()
            answer["object"] = id(ydl)
        except download_error as e:
            answer = failure("DownloadError", str(e))
        except Exception as e:
            answer = failure(type(e).__name__, str(e))
        if patterns is not None:
            patterns.save()
        channel.write(answer)


if __name__ == "__main__":
    sys.exit(main())
