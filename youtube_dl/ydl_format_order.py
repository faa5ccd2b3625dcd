"""youtube-dl's order of formats, for the records that yt-dlp builds.

youtube-dl's site extractors sort their lists of formats from the format
youtube-dl ranks lowest to the one it ranks highest, so the last format of
an unprocessed record is its best. yt-dlp's extractors leave the list in the
order they happened to build it and sort only while processing, with a
ranking of their own that puts every video format, even one without sound,
above the rest. in_youtube_dl_order() puts a record of yt-dlp's into the
order youtube-dl would have given it: the ranking of youtube-dl's
_sort_formats with its default settings (free formats not preferred).

The ranking reads a format and never changes it, and it never fails: a value
that is missing, none or not a number counts as -1, a format that is not a
mapping ranks below every other, and the sort is stable, so formats that rank
alike keep their order.
"""

import math
import re
from collections.abc import Mapping
from urllib.parse import urlparse

# Places in these lists count upwards: the last is the best.
VIDEO_EXTENSIONS = ("webm", "flv", "mp4")
AUDIO_EXTENSIONS = ("webm", "opus", "ogg", "mp3", "aac", "m4a")

_EXTENSION = re.compile(r"[A-Za-z0-9]+/?\Z")


def _number(value):
    """The value when it is a number that orders (not a truth value, not NaN),
    else None."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    if isinstance(value, float) and math.isnan(value):
        return None
    return value


def _field(fmt, key):
    value = _number(fmt.get(key))
    return -1 if value is None else value


def extension_of(url):
    """The file extension of an address, as youtube-dl tells it:
    "unknown_video" when there is none."""
    if not isinstance(url, str) or "." not in url:
        return "unknown_video"
    guess = url.partition("?")[0].rpartition(".")[2]
    if _EXTENSION.match(guess):
        return guess.rstrip("/")
    return "unknown_video"


def protocol_of(fmt):
    """The format's "protocol", or else the one its address implies."""
    protocol = fmt.get("protocol")
    if protocol is not None:
        return protocol
    url = fmt.get("url")
    if not isinstance(url, str):
        return None
    for prefix in ("rtmp", "mms", "rtsp"):
        if url.startswith(prefix):
            return prefix
    extension = extension_of(url)
    if extension in ("m3u8", "f4m"):
        return extension
    try:
        return urlparse(url).scheme
    except ValueError:  # an address that does not parse
        return None


def _place(extension, order):
    try:
        return order.index(extension)
    except ValueError:
        return -1


def rank(fmt):
    """The sort key of one format: higher is better."""
    if not isinstance(fmt, Mapping):
        return (0,)
    extension = fmt.get("ext")
    if not extension and "url" in fmt:
        extension = extension_of(fmt.get("url"))

    preference = fmt.get("preference")
    if preference is None:
        preference = 0
        if extension in ("f4f", "f4m"):
            preference -= 0.5
    else:
        preference = _field(fmt, "preference")

    protocol = fmt.get("protocol") or protocol_of(fmt)
    if protocol in ("http", "https"):
        protocol_preference = 0
    elif protocol == "rtsp":
        protocol_preference = -0.5
    else:
        protocol_preference = -0.1

    if fmt.get("vcodec") == "none":  # audio only
        preference -= 50
        video_extension_preference = 0
        audio_extension_preference = _place(extension, AUDIO_EXTENSIONS)
    else:
        if fmt.get("acodec") == "none":  # video only
            preference -= 40
        video_extension_preference = _place(extension, VIDEO_EXTENSIONS)
        audio_extension_preference = 0

    tbr = _field(fmt, "tbr")
    if "tbr" not in fmt:
        abr, vbr = _number(fmt.get("abr")), _number(fmt.get("vbr"))
        if abr is not None and vbr is not None:
            tbr = abr + vbr

    format_id = fmt.get("format_id")
    return (1, (
        preference,
        _field(fmt, "language_preference"),
        _field(fmt, "quality"),
        tbr,
        _field(fmt, "filesize"),
        _field(fmt, "vbr"),
        _field(fmt, "height"),
        _field(fmt, "width"),
        protocol_preference,
        video_extension_preference,
        _field(fmt, "abr"),
        audio_extension_preference,
        _field(fmt, "fps"),
        _field(fmt, "filesize_approx"),
        _field(fmt, "source_preference"),
        format_id if isinstance(format_id, str) else "",
    ))


def in_youtube_dl_order(info):
    """The record with its "formats" list in youtube-dl's order, lowest
    first; the record itself when it holds no such list. Nothing else in the
    record changes, and the record given is left as it was."""
    if not isinstance(info, Mapping) or not isinstance(info.get("formats"), list):
        return info
    ordered = dict(info)
    ordered["formats"] = sorted(info["formats"], key=rank)
    return ordered
