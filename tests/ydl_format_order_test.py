"""youtube-dl's order of formats (ydl_format_order.py) on tables of formats:
which field decides, how missing, none and wrong-typed values count, the
penalties, the extension orders, and that the record is otherwise untouched.

    python3 ydl_format_order_test.py HELPER_DIR
"""
import copy
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1))
import ydl_format_order  # noqa: E402


def ordered(formats):
    """The names of `formats` in youtube-dl's order, lowest first. A format
    is named by its "name" entry, which the ranking does not read, or by
    itself when it is not a mapping."""
    result = ydl_format_order.in_youtube_dl_order({"formats": formats})["formats"]
    return [f.get("name") if isinstance(f, dict) else f for f in result]


# (case, formats in the order an extractor built them, expected names lowest first)
CASES = [
    ("with both sound and picture above video only above audio only",
     [{"name": "muxed", "tbr": 100},
      {"name": "video", "acodec": "none", "tbr": 5000, "height": 2160},
      {"name": "audio", "vcodec": "none", "tbr": 9000}],
     ["audio", "video", "muxed"]),
    ("a preference of its own moves a format past the penalties",
     [{"name": "muxed"}, {"name": "audio", "vcodec": "none", "preference": 45},
      {"name": "video", "acodec": "none"}],
     ["video", "audio", "muxed"]),
    ("the preference comes before every other field",
     [{"name": "pref 1", "preference": 1}, {"name": "pref 0", "quality": 99, "tbr": 99999}],
     ["pref 0", "pref 1"]),
    ("missing, none and wrong-typed values count as -1 and tie, keeping their order",
     [{"name": "zero", "tbr": 0}, {"name": "text", "tbr": "900"}, {"name": "none", "tbr": None},
      {"name": "truth", "tbr": True}, {"name": "nan", "tbr": float("nan")},
      {"name": "list", "tbr": [5]}, {"name": "missing"}, {"name": "minus two", "tbr": -2}],
     ["minus two", "text", "none", "truth", "nan", "list", "missing", "zero"]),
    ("a wrong-typed preference counts as -1, a missing one as 0",
     [{"name": "missing"}, {"name": "text", "preference": "high"}, {"name": "none", "preference": None}],
     ["text", "missing", "none"]),
    ("formats that rank alike keep their order",
     [{"name": "first", "url": "http://h/a.mp4"}, {"name": "second", "url": "http://h/b.mp4"},
      {"name": "third", "url": "http://h/c.mp4"}],
     ["first", "second", "third"]),
    ("f4m and f4f are half a point down unless a preference is given",
     [{"name": "mp4", "ext": "mp4"}, {"name": "f4m", "ext": "f4m"}, {"name": "f4f", "ext": "f4f"},
      {"name": "f4m with preference", "ext": "f4m", "preference": 0},
      {"name": "f4m from address", "url": "http://h/manifest.f4m?hdcore=1", "protocol": "http"}],
     ["f4m", "f4f", "f4m from address", "f4m with preference", "mp4"]),
    ("a missing tbr is abr + vbr when both are numbers",
     [{"name": "abr+vbr 200", "abr": 100, "vbr": 100}, {"name": "tbr 150", "tbr": 150},
      {"name": "tbr none", "tbr": None, "abr": 100, "vbr": 100},
      {"name": "abr only", "abr": 500}, {"name": "text vbr", "abr": 300, "vbr": "1"}],
     ["text vbr", "abr only", "tbr none", "tbr 150", "abr+vbr 200"]),
    ("http and https above other protocols above rtsp",
     [{"name": "https", "protocol": "https"}, {"name": "rtsp", "protocol": "rtsp"},
      {"name": "m3u8", "protocol": "m3u8_native"}, {"name": "http", "protocol": "http"},
      {"name": "number", "protocol": 5}],
     ["rtsp", "m3u8", "number", "https", "http"]),
    ("the protocol an address implies",
     [{"name": "https page", "url": "https://h/a"}, {"name": "rtsp", "url": "rtsp://h/a.mp4"},
      {"name": "rtmp", "url": "rtmp://h/a.mp4"}, {"name": "m3u8", "url": "https://h/a.m3u8?x=1"},
      {"name": "mms", "url": "mms://h/a"}, {"name": "no address"}, {"name": "http", "url": "HTTP://h/a"},
      {"name": "bad address", "url": "http://[::1/a"}, {"name": "field wins", "url": "rtsp://h/a", "protocol": "https"}],
     ["rtsp", "m3u8", "mms", "no address", "bad address", "rtmp", "https page", "http", "field wins"]),
    ("video extensions: webm, flv, mp4, others below",
     [dict(f, protocol="https") for f in (
         {"name": "mp4", "ext": "mp4"}, {"name": "flv", "ext": "flv"}, {"name": "mkv", "ext": "mkv"},
         {"name": "webm", "ext": "webm"}, {"name": "mp4 from address", "url": "http://h/v.mp4/"},
         {"name": "from address when empty", "ext": "", "url": "http://h/v.flv?a.b"})],
     ["mkv", "webm", "flv", "from address when empty", "mp4", "mp4 from address"]),
    ("audio extensions: webm, opus, ogg, mp3, aac, m4a, others below",
     [{"name": name, "ext": name, "vcodec": "none"} for name in ("m4a", "flac", "aac", "ogg", "webm", "mp3", "opus")],
     ["flac", "webm", "opus", "ogg", "mp3", "aac", "m4a"]),
    ("for video the extension comes before abr; for audio only after it",
     [{"name": "mp4 64", "ext": "mp4", "abr": 64}, {"name": "webm 128", "ext": "webm", "abr": 128},
      {"name": "audio m4a 64", "ext": "m4a", "abr": 64, "vcodec": "none"},
      {"name": "audio webm 128", "ext": "webm", "abr": 128, "vcodec": "none"}],
     ["audio m4a 64", "audio webm 128", "webm 128", "mp4 64"]),
    ("an unknown codec counts as present",
     [{"name": "vcodec none", "vcodec": "none"}, {"name": "vcodec unknown", "vcodec": None},
      {"name": "acodec none", "acodec": "none"}, {"name": "acodec unknown", "acodec": "mp4a"}],
     ["vcodec none", "acodec none", "vcodec unknown", "acodec unknown"]),
    ("format_id decides last; missing and wrong-typed ones are the empty text",
     [{"name": "b", "format_id": "b"}, {"name": "number", "format_id": 7}, {"name": "a", "format_id": "a"},
      {"name": "missing"}, {"name": "B", "format_id": "B"}],
     ["number", "missing", "B", "a", "b"]),
    ("a format that is not a mapping ranks lowest",
     [{"name": "lowest mapping", "preference": -1000}, "text", None, 5, ["a", "list"]],
     ["text", None, 5, ["a", "list"], "lowest mapping"]),
    ("no formats", [], []),
]

# The fields between the protocol and the start, and after the extension, in
# the order they are compared: each one decides before every later one.
FIELDS = ["language_preference", "quality", "tbr", "filesize", "vbr", "height", "width"]
LATER_FIELDS = ["abr", "fps", "filesize_approx", "source_preference"]


class FormatOrder(unittest.TestCase):
    def test_cases(self):
        for case, formats, expected in CASES:
            with self.subTest(case):
                self.assertEqual(ordered(formats), expected)

    def test_each_field_decides_before_the_later_ones(self):
        for fields in (FIELDS, LATER_FIELDS):
            for i, field in enumerate(fields):
                for later in fields[i + 1:]:
                    with self.subTest(field=field, later=later):
                        higher = {"name": "higher", field: 2, later: 1}
                        lower = {"name": "lower", field: 1, later: 9}
                        self.assertEqual(ordered([higher, lower]), ["lower", "higher"])
        # The protocol comes after width and before abr.
        self.assertEqual(ordered([{"name": "wide", "width": 2, "protocol": "rtsp"},
                                  {"name": "narrow", "width": 1, "protocol": "https"}]),
                         ["narrow", "wide"])
        self.assertEqual(ordered([{"name": "https", "protocol": "https", "abr": 1},
                                  {"name": "rtsp", "protocol": "rtsp", "abr": 9}]),
                         ["rtsp", "https"])

    def test_only_the_order_of_the_formats_changes(self):
        formats = [{"format_id": "best", "url": "http://h/best.mp4", "abr": 1, "vbr": 2},
                   {"format_id": "audio", "url": "http://h/a.m4a", "vcodec": "none"},
                   "not a mapping"]
        record = {"id": "x", "title": "T", "formats": formats, "thumbnails": [{"url": "http://h/t.jpg"}]}
        kept = copy.deepcopy(record)
        result = ydl_format_order.in_youtube_dl_order(record)
        self.assertEqual(record, kept, "the record given is left as it was")
        self.assertIs(record["formats"], formats)
        self.assertEqual(result["formats"], [formats[2], formats[1], formats[0]])
        self.assertEqual({k: v for k, v in result.items() if k != "formats"},
                         {k: v for k, v in kept.items() if k != "formats"})
        self.assertEqual(list(result), list(kept), "the entries keep their order")
        self.assertNotIn("ext", result["formats"][2], "nothing is added to a format")
        self.assertNotIn("tbr", result["formats"][2])

    def test_records_without_a_list_of_formats_are_returned_as_they_are(self):
        for record in ({"id": "x", "url": "http://h/other", "_type": "url"},
                       {"formats": None}, {"formats": {"a": 1}}, {"formats": "text"},
                       ["not", "a", "mapping"], None):
            with self.subTest(record=record):
                self.assertIs(ydl_format_order.in_youtube_dl_order(record), record)


if __name__ == "__main__":
    unittest.main()
