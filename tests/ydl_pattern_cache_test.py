"""The youtube-dl helper's cache of compiled regular expressions: patterns
compiled from the cache behave exactly as freshly compiled ones, and a damaged
or foreign file, or one that cannot be written, never stops the helper. On a
Python that the cache does not serve these tests skip, saying why, and the
cache stays off.

    python3 ydl_pattern_cache_test.py HELPER_DIR
"""
import io
import marshal
import os
import re
import sys
import tempfile
import unittest
from contextlib import redirect_stderr

sys.path.insert(0, sys.argv.pop(1))
import ydl_pattern_cache  # noqa: E402

SERVED = ydl_pattern_cache._supported()
NOT_SERVED = ("the pattern cache serves CPython 3.11 only, and this is %s %s"
              % (sys.implementation.name, sys.version.split()[0]))
if SERVED:
    from re import _compiler
    PLAIN_COMPILE = _compiler.compile

# (pattern, flags, texts to try)
CASES = [
    (r"https?://(?:www\.)?youtube\.com/watch\?v=(?P<id>[0-9A-Za-z_-]{11})", 0,
     ["https://www.youtube.com/watch?v=abcdefghijk", "http://youtube.com/watch?v=short", ""]),
    (r"(?x) https?:// (?:[a-z]+\.)? soundcloud\.com/ (?P<user>[\w-]+) # the user\n/ (?P<track>[\w-]+)",
     0, ["https://soundcloud.com/some-one/a-track", "https://m.soundcloud.com/x/y", "soundcloud.com/a/b"]),
    (r"ÉTÉ\w+", re.IGNORECASE, ["été chaud", "ÉTÉÀ", "ete"]),
    (r"(?P<q>['\"])(?P<body>.*?)(?P=q)", re.DOTALL, ["say 'hi\nthere' now", 'a "b" c', "'open"]),
    (r"(?<=id=)\d+(?!\d)", 0, ["id=12345&x", "pid=7", "id=a1"]),
    (r"^(a)?(?(1)b|c)$", re.MULTILINE, ["ab", "c", "ac", "x\nab"]),
    (r"\bword\b", re.ASCII, ["a word here", "swordfish", "wörd"]),
    (rb"\x00+(?P<tail>[^\x00]*)", 0, [b"ab\x00\x00cd", b"none", b"\x00"]),
    (r"", 0, ["", "anything"]),
]


def behaviour(compiled, texts):
    out = [compiled.flags, compiled.groups, dict(compiled.groupindex), compiled.pattern]
    for text in texts:
        for op in (compiled.match, compiled.search, compiled.fullmatch):
            m = op(text)
            out.append(None if m is None else (m.span(), m.groups(), m.groupdict()))
        out.append(compiled.findall(text))
        out.append(compiled.sub(lambda m: "<%d>" % len(m.group(0)), text) if isinstance(text, str)
                   else compiled.sub(b"-", text))
    return out


@unittest.skipUnless(SERVED, NOT_SERVED)
class PatternCache(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="kavro-re-cache-")
        self.path = os.path.join(self.dir.name, "sub", "ydl-patterns")

    def tearDown(self):
        _compiler.compile = PLAIN_COMPILE
        re.purge()
        self.dir.cleanup()

    def fill(self):
        cache = ydl_pattern_cache.Cache(self.path)
        for pattern, flags, _ in CASES:
            cache.compile(pattern, flags)
        cache.save()
        return cache

    def test_patterns_from_the_cache_behave_as_freshly_compiled_ones(self):
        first = ydl_pattern_cache.Cache(self.path)
        fresh = [first.compile(p, f) for p, f, _ in CASES]
        self.assertTrue(first.added)
        first.save()
        self.assertTrue(os.path.isfile(self.path))
        self.assertEqual(os.stat(self.path).st_mode & 0o777, 0o600)

        second = ydl_pattern_cache.Cache(self.path)
        self.assertEqual(len(second.entries), len(CASES))
        for (pattern, flags, texts), made in zip(CASES, fresh):
            with self.subTest(pattern=pattern):
                loaded = second.compile(pattern, flags)
                plain = PLAIN_COMPILE(pattern, flags)
                self.assertEqual(behaviour(loaded, texts), behaviour(plain, texts))
                self.assertEqual(behaviour(made, texts), behaviour(plain, texts))
        self.assertFalse(second.added, "everything came from the file")

    def test_installed_cache_serves_re_compile(self):
        self.fill()
        cache = ydl_pattern_cache.install(self.path)
        self.assertIsNotNone(cache)
        re.purge()
        for pattern, flags, texts in CASES:
            self.assertEqual(behaviour(re.compile(pattern, flags), texts),
                             behaviour(PLAIN_COMPILE(pattern, flags), texts))
        self.assertFalse(cache.added)
        re.purge()
        re.compile(r"new(?:ly)? seen")
        self.assertTrue(cache.added)

    def test_damaged_or_foreign_files_are_ignored_and_replaced(self):
        self.fill()
        with open(self.path, "rb") as f:
            good = f.read()
        _, entries = marshal.loads(good)
        damaged = {
            "empty": b"",
            "truncated": good[: len(good) // 2],
            "garbage": os.urandom(4096),
            "not a pair": marshal.dumps([1, 2, 3]),
            "other version": marshal.dumps((("kavro-re-cache", 1, "2.7.18", 0, 4), entries)),
            "bad entry": marshal.dumps((ydl_pattern_cache._tag(), {(CASES[0][0], 0): (0, b"\xff" * 8, 0, {}, ())})),
        }
        for name, data in damaged.items():
            with self.subTest(name):
                with open(self.path, "wb") as f:
                    f.write(data)
                cache = ydl_pattern_cache.Cache(self.path)
                pattern, flags, texts = CASES[0]
                self.assertEqual(behaviour(cache.compile(pattern, flags), texts),
                                 behaviour(PLAIN_COMPILE(pattern, flags), texts))
                cache.save()
                self.assertIn((pattern, flags), ydl_pattern_cache.Cache(self.path).entries)

    def test_a_file_that_cannot_be_written_is_reported_and_nothing_fails(self):
        blocker = os.path.join(self.dir.name, "file")
        open(blocker, "w").close()
        cache = ydl_pattern_cache.Cache(os.path.join(blocker, "ydl-patterns"))
        cache.compile(r"a+b")
        errors = io.StringIO()
        with redirect_stderr(errors):
            cache.save()
        self.assertIn("the pattern cache", errors.getvalue())
        self.assertEqual(os.listdir(self.dir.name), ["file"])

    def test_an_oversized_file_keeps_only_the_latest_run(self):
        saved = ydl_pattern_cache.MAX_ENTRIES
        ydl_pattern_cache.MAX_ENTRIES = 3
        try:
            self.fill()  # len(CASES) entries, over the limit
            cache = ydl_pattern_cache.Cache(self.path)
            cache.compile(CASES[1][0], CASES[1][1])
            cache.compile(r"only (this|that) run")
            cache.save()
            kept = set(ydl_pattern_cache.Cache(self.path).entries)
            self.assertEqual(kept, {(CASES[1][0], CASES[1][1]), (r"only (this|that) run", 0)})
        finally:
            ydl_pattern_cache.MAX_ENTRIES = saved


@unittest.skipIf(SERVED, "this Python is the one the pattern cache serves")
class NotServed(unittest.TestCase):
    def test_the_cache_stays_off(self):
        with tempfile.TemporaryDirectory(prefix="kavro-re-cache-") as folder:
            path = os.path.join(folder, "ydl-patterns")
            compile_before = re.compile
            self.assertIsNone(ydl_pattern_cache.install(path))
            self.assertIs(re.compile, compile_before)
            self.assertEqual(re.compile(r"a(b+)c").match("abbc").group(1), "bb")
            self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
