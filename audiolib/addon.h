/* The interface between the core audio library and its add-ons.
 *
 * An add-on is a shared library that exports one function,
 * kavro_audiolib_addon, returning a table that tells the core what the
 * add-on provides: codecs, named below, that the core's own demuxers meet in
 * files and may decode once the add-on is registered; and optionally a
 * decoder of its own for a file format that the core does not read. The core
 * calls the function once, in BASS_PluginLoad, and keeps the table for the
 * rest of the process.
 *
 * Everything here is covered by KAVRO_ADDON_VERSION: a new codec name, a
 * changed field or a changed meaning of a result gives a new version, and the
 * core refuses a table of another version (BASS_ERROR_VERSION). The `size`
 * fields hold sizeof the struct as the add-on was built, so that a table
 * shorter than the core's struct is refused as well.
 */
#ifndef KAVRO_AUDIOLIB_ADDON_H
#define KAVRO_AUDIOLIB_ADDON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KAVRO_ADDON_VERSION 2
#define KAVRO_ADDON_ENTRY "kavro_audiolib_addon"

/* The codecs an add-on can make playable, in the library's own names. */
enum kavro_addon_codec {
    KAVRO_CODEC_OPUS = 1, /* Opus, in Ogg and WebM/Matroska */
    KAVRO_CODEC_AAC = 2,  /* AAC (LC and HE), in ADTS, LATM and MP4 */
    KAVRO_CODEC_ALAC = 3, /* Apple Lossless, in MP4 */
    KAVRO_CODEC_FLAC = 4  /* FLAC, native and in Ogg */
};

/* The format of the audio that an add-on decoder produces. */
struct kavro_addon_format {
    int rate;       /* frames per second, 1 or more */
    int channels;   /* interleaved channels, 1 or more */
    int64_t frames; /* length in frames, -1 when unknown */
};

/* What a long call of an add-on asks now and then: nonzero from give_up
 * means stop. */
struct kavro_addon_cancel {
    int (*give_up)(void* context);
    void* context;
};

/* A decoder of the add-on's own. It receives the whole file in memory and
 * produces interleaved signed 16-bit samples. Its calls are made on one
 * stream's thread at a time, never at once for one decoder. */
struct kavro_addon_decoder {
    uint32_t size; /* sizeof(struct kavro_addon_decoder) */
    /* Nonzero when the first `size` bytes of a file (at least 16 when the
     * file is that long) are this decoder's format. */
    int (*probe)(const uint8_t* head, size_t size);
    /* Opens a decoder on `data`, which stays valid until close, producing
     * audio at `rate` Hz when the format has no rate of its own, and fills
     * `format`. Returns NULL on failure with `*error` set to a BASS_ERROR_*
     * code: BASS_ERROR_FILEFORM for data it cannot read, BASS_ERROR_CODEC when
     * what it needs to decode is missing (a library, a sound bank),
     * BASS_ERROR_MEM when memory runs out. */
    void* (*open)(const uint8_t* data, size_t size, int rate, struct kavro_addon_format* format,
                  int* error);
    /* Writes up to `frames` sample frames to `out`; returns the number
     * written, 0 at the end. */
    long (*read)(void* decoder, int16_t* out, long frames);
    /* Moves towards sample frame `frame` and returns the frame where the
     * decoder now stands: `frame` itself, or less when the audio ends first.
     * A negative BASS_ERROR_* code when it cannot move; the decoder then
     * stands where it stood before the call. A seek that takes long asks
     * `cancel` now and then (at least every 50 ms of its work) and, told to
     * give up, fails with -BASS_ERROR_TIMEOUT. */
    int64_t (*seek)(void* decoder, int64_t frame, const struct kavro_addon_cancel* cancel);
    void (*close)(void* decoder);
};

struct kavro_addon {
    uint32_t version; /* KAVRO_ADDON_VERSION */
    uint32_t size;    /* sizeof(struct kavro_addon) */
    const char* name;
    const uint32_t* codecs; /* enum kavro_addon_codec values */
    size_t codec_count;
    const struct kavro_addon_decoder* decoder; /* NULL when the core does the decoding */
};

typedef const struct kavro_addon* (*kavro_addon_entry)(void);

#ifdef __cplusplus
}
#endif

#endif /* KAVRO_AUDIOLIB_ADDON_H */
