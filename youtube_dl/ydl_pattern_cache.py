"""A cache of compiled regular expressions for Kavro's youtube-dl helper.

Before youtube-dl picks the extractor for an address it asks every site
extractor, in order, whether its address pattern matches, which compiles a
couple of thousand regular expressions. Python compiles them in pure Python
code, and that takes about a third of a second at every start of the
helper. This module keeps the compiled form of every expression in one file
and hands it to the regular-expression engine directly on the next run.

Only CPython 3.11 is served: the cache uses the step of that version's
re._compiler.compile that turns a pattern into the engine's code, and
builds the pattern object with the same call as re._compiler.compile does.
On any other Python, install() does nothing. Every entry records the Python
version and the engine's format, so a file written by another version is
never used. A file that cannot be read is treated as empty; a file that
cannot be written is reported on the error stream and the helper goes on.
"""

import array
import marshal
import os
import sys

try:
    import _sre
    from re import _compiler, _parser
except ImportError:  # not CPython's engine
    _sre = None

# A file holding more entries than this keeps only those of the latest run.
MAX_ENTRIES = 20000


def _tag():
    return ("kavro-re-cache", 1, sys.version, _sre.MAGIC, _sre.CODESIZE)


def _supported():
    return (_sre is not None and sys.implementation.name == "cpython"
            and sys.version_info[:2] == (3, 11)
            and hasattr(_compiler, "_code") and hasattr(_parser, "parse")
            and _sre.CODESIZE == 4)


def _read(path):
    try:
        with open(path, "rb") as f:
            tag, entries = marshal.load(f)
    except (OSError, EOFError, ValueError, TypeError):
        return {}
    if tag != _tag() or not isinstance(entries, dict):
        return {}
    return entries


class Cache:
    def __init__(self, path):
        self.path = path
        self.entries = _read(path)
        self.used = set()
        self.added = False
        self.original = _compiler.compile

    def compile(self, p, flags=0):
        """re._compiler.compile, with the engine's code taken from the cache."""
        if not isinstance(p, (str, bytes)) or flags & _compiler.SRE_FLAG_DEBUG:
            return self.original(p, flags)
        key = (p, int(flags))
        entry = self.entries.get(key)
        if entry is not None:
            try:
                final_flags, code, groups, groupindex, indexgroup = entry
                pattern = _sre.compile(p, final_flags, array.array("I", code).tolist(), groups,
                                       groupindex, indexgroup)
                self.used.add(key)
                return pattern
            except Exception:  # a damaged entry: compile afresh
                pass
        parsed = _parser.parse(p, flags)
        code = _compiler._code(parsed, flags)
        groupindex = dict(parsed.state.groupdict)
        indexgroup = [None] * parsed.state.groups
        for name, index in groupindex.items():
            indexgroup[index] = name
        final_flags = int(flags | parsed.state.flags)
        pattern = _sre.compile(p, final_flags, code, parsed.state.groups - 1, groupindex,
                               tuple(indexgroup))
        self.entries[key] = (final_flags, array.array("I", code).tobytes(),
                             parsed.state.groups - 1, groupindex, tuple(indexgroup))
        self.used.add(key)
        self.added = True
        return pattern

    def save(self):
        """Writes the file when this run compiled anything new."""
        if not self.added:
            return
        entries = self.entries
        if len(entries) > MAX_ENTRIES:
            entries = {key: entries[key] for key in self.used}
        folder = os.path.dirname(self.path)
        temporary = "%s.%d.tmp" % (self.path, os.getpid())
        try:
            os.makedirs(folder, mode=0o700, exist_ok=True)
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "wb") as f:
                marshal.dump((_tag(), entries), f)
            os.replace(temporary, self.path)
        except OSError as e:
            try:
                os.unlink(temporary)
            except OSError:
                pass
            sys.stderr.write("Kavro: the pattern cache %s cannot be saved: %s\n" % (self.path, e))
            sys.stderr.flush()
            return
        self.entries = entries
        self.added = False


def install(path):
    """Puts the cache of `path` in front of Python's compiler. Returns the
    cache (whose save() writes it back), or None when this Python is not one
    the cache serves."""
    if not path or not _supported():
        return None
    cache = Cache(path)
    _compiler.compile = cache.compile
    return cache
