"""Kavro's youtube-dl helper.

Runs under the Python that runs the installed yt-dlp (or youtube-dl) program
and owns one extractor object for the rest of the run. Requests arrive one
JSON object a line on the file descriptor given first on the command line;
each answer goes, one JSON object a line, to the descriptor given second.
Standard output and the error stream are left alone, so whatever youtube-dl
prints there (its "ERROR:" and "WARNING:" lines) lands where Kavro's own
output goes. A third argument, when given, names the file of the cache of
compiled regular expressions (ydl_pattern_cache.py beside this file).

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

import json
import math
import os
import sys


def load_module():
    try:
        import yt_dlp as module
    except ImportError:
        try:
            import youtube_dl as module
        except ImportError:
            return None
    return module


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
    patterns = install_pattern_cache(sys.argv[3] if len(sys.argv) > 3 else None)
    module = load_module()
    if module is None:
        channel.read()
        channel.write(failure(
            "missing",
            "yt-dlp is not installed: %s can import neither yt_dlp nor youtube_dl"
            % sys.executable))
        return 1
    download_error = module.utils.DownloadError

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
