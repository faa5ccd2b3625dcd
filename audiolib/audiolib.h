/* Kavro's audio library: a plain C interface for playing network streams.
 *
 * The core library (libbass.so) opens http, https and ftp addresses, decodes
 * MP3/MP2/MP1, Ogg Vorbis and PCM WAV/AIFF, and plays them on the output
 * device. Add-ons registered with BASS_PluginLoad add more formats.
 *
 * Every call sets the calling thread's error code, read with
 * BASS_ErrorGetCode: BASS_OK after a success, one of the codes in its
 * "Errors:" line after a failure. Calls that return a truth value return 0 on
 * failure; calls that return a handle return 0; positions return
 * (uint64_t)-1; Bytes2Seconds returns -1.0.
 *
 * Threads: every call may be made from any thread. Calls that wait for a
 * stream's own thread (the opening, a seek, a free) wait a bounded time and
 * then fail with BASS_ERROR_TIMEOUT.
 *
 * Bounds: whatever a stream claims or sends, one stream holds at most
 *   - about a second of decoded audio in the output's format (176 kB at
 *     44100 Hz) beyond what the device holds;
 *   - 8 MB of data that does not yet make a whole packet: a packet or page
 *     that grows past that ends the stream there (at the opening, the
 *     opening fails with BASS_ERROR_FILEFORM);
 *   - 64 MB for a file that an add-on decodes from memory (MIDI);
 * and FFmpeg's own buffers for the container. A stream whose rate lies
 * outside 1000..768000 Hz, or whose channels number more than 64, fails at
 * the opening with BASS_ERROR_FILEFORM. A gain above 1 amplifies and clips;
 * a huge or infinite one takes any sound to full scale, and silence stays
 * silent.
 *
 * Seeks: a target ahead by more than about a second of the file's data, or
 * behind what is buffered, is asked of the server as a range; a server that
 * leaves a range request unanswered for 3 seconds is taken never to answer
 * one, and every later seek on that stream fails at once with
 * BASS_ERROR_NOTAVAIL. A seek that fails leaves the stream where it was,
 * playing on.
 */
#ifndef KAVRO_AUDIOLIB_H
#define KAVRO_AUDIOLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIOLIB_API __attribute__((visibility("default")))

/* Options of BASS_SetConfig. */
#define BASS_CONFIG_DEV_DEFAULT 36 /* 1: the default device follows the system's */

/* Flags of BASS_StreamCreateURL. */
#define BASS_UNICODE 0x80000000u /* the address is wide-character (wchar_t) text */

/* Channel attributes. */
#define BASS_ATTRIB_VOL 2

/* Position modes. */
#define BASS_POS_BYTE 0

/* Answers of BASS_ChannelIsActive. */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

/* Error codes. The library sets those that a call's "Errors:" line names;
 * the others are part of the published list and never set by this library. */
enum audiolib_error {
    BASS_OK = 0,              /* the call succeeded */
    BASS_ERROR_MEM = 1,       /* memory ran out, or a thread could not be started */
    BASS_ERROR_FILEOPEN = 2,  /* the server answered with an error, TLS failed, or a file would not load */
    BASS_ERROR_DRIVER = 3,    /* the output device could not be opened */
    BASS_ERROR_BUFLOST = 4,   /* (not set) */
    BASS_ERROR_HANDLE = 5,    /* no open stream has this handle (never opened, or freed) */
    BASS_ERROR_FORMAT = 6,    /* the decoded audio cannot be converted to the output's format */
    BASS_ERROR_POSITION = 7,  /* the position lies past the end of the stream */
    BASS_ERROR_INIT = 8,      /* BASS_Init has not succeeded yet */
    BASS_ERROR_START = 9,     /* (not set) */
    BASS_ERROR_ALREADY = 14,  /* already done: initialised, paused, or the add-on registered */
    BASS_ERROR_NOCHAN = 18,   /* (not set) */
    BASS_ERROR_ILLTYPE = 19,  /* an option, attribute or position mode this library does not have */
    BASS_ERROR_ILLPARAM = 20, /* a bad argument: not a network address, a NaN volume, a time with no byte position */
    BASS_ERROR_NO3D = 21,     /* (not set) */
    BASS_ERROR_NOEAX = 22,    /* (not set) */
    BASS_ERROR_DEVICE = 23,   /* no output device has this number */
    BASS_ERROR_NOPLAY = 24,   /* the stream is not playing */
    BASS_ERROR_FREQ = 25,     /* an output rate outside 1000..384000 Hz */
    BASS_ERROR_NOTFILE = 27,  /* (not set) */
    BASS_ERROR_NOHW = 29,     /* (not set) */
    BASS_ERROR_EMPTY = 31,    /* (not set) */
    BASS_ERROR_NONET = 32,    /* no connection: refused, unreachable, or the host name does not resolve */
    BASS_ERROR_CREATE = 33,   /* (not set) */
    BASS_ERROR_NOFX = 34,     /* (not set) */
    BASS_ERROR_NOTAVAIL = 37, /* the stream cannot move there: not seekable, the server refused, or
                                 asked from the stream's own download callback */
    BASS_ERROR_DECODE = 38,   /* (not set) */
    BASS_ERROR_DX = 39,       /* (not set) */
    BASS_ERROR_TIMEOUT = 40,  /* the server, or a download callback, did not answer in time */
    BASS_ERROR_FILEFORM = 41, /* not audio that the library reads (a web page, a text, a broken file),
                                 or a file that is not an add-on */
    BASS_ERROR_SPEAKER = 42,  /* (not set) */
    BASS_ERROR_VERSION = 43,  /* an add-on built for another version of the add-on interface */
    BASS_ERROR_CODEC = 44,    /* audio whose codec no registered add-on decodes */
    BASS_ERROR_ENDED = 45,    /* the stream has ended and cannot go back to its start */
    BASS_ERROR_UNKNOWN = -1   /* (not set) */
};

/* Receives each downloaded block of a network stream, and an empty block
 * (buffer NULL, length 0) when the download ends. Called on the stream's own
 * thread, without any lock of the library held. It may call every function
 * of the library; on its own stream, the calls that would wait for the
 * stream's thread (BASS_ChannelSetPosition, and BASS_ChannelPlay when it
 * would go back to the start) fail at once with BASS_ERROR_NOTAVAIL, and
 * BASS_StreamFree frees the stream without waiting. The stream's download
 * goes on only when the callback returns. */
typedef void (*audiolib_download_proc)(const void* buffer, uint32_t length, void* user);

/* Sets a library option. The one option, BASS_CONFIG_DEV_DEFAULT, takes any
 * value: the default device follows the system's default as it is.
 * Errors: BASS_ERROR_ILLTYPE. */
AUDIOLIB_API int BASS_SetConfig(uint32_t option, uint32_t value);

/* Initialises the output: device -1 default, 0 no sound, 1 the system's
 * default output, 2 and up SDL's output devices in order; `freq` in Hz.
 * Errors: BASS_ERROR_ALREADY, BASS_ERROR_DEVICE, BASS_ERROR_FREQ,
 * BASS_ERROR_DRIVER, BASS_ERROR_MEM. */
AUDIOLIB_API int BASS_Init(int device, uint32_t freq, uint32_t flags, void* win, const void* clsid);

/* Opens a network stream, starting `offset` bytes into the file; blocks
 * until it is ready to play or has failed, at most about 6 seconds. On a
 * failure it also waits, at most 5 seconds more, for a call of `proc` that
 * is running: once it has returned a failure, no call of `proc` is running
 * or starts, except when that wait ran out, which it reports as
 * BASS_ERROR_TIMEOUT.
 * Errors: BASS_ERROR_INIT, BASS_ERROR_ILLPARAM, BASS_ERROR_NONET,
 * BASS_ERROR_FILEOPEN, BASS_ERROR_TIMEOUT, BASS_ERROR_FILEFORM,
 * BASS_ERROR_CODEC, BASS_ERROR_FORMAT, BASS_ERROR_MEM. */
AUDIOLIB_API uint32_t BASS_StreamCreateURL(const void* url, uint32_t offset, uint32_t flags,
                                           audiolib_download_proc proc, void* user);

/* Frees a stream. Waits for a call of its download callback that is running
 * to return (but for the one the free is made from), so that none runs or
 * starts after the free; the wait is bounded at 5 seconds, after which the
 * stream is freed all the same and the free fails with BASS_ERROR_TIMEOUT.
 * Errors: BASS_ERROR_HANDLE, BASS_ERROR_TIMEOUT. */
AUDIOLIB_API int BASS_StreamFree(uint32_t handle);

/* Plays a stream from where it stands, or from its start with `restart` or
 * once it has ended.
 * Errors: BASS_ERROR_HANDLE, BASS_ERROR_ENDED (ended and not seekable), and
 * when it goes back to the start, those of BASS_ChannelSetPosition. */
AUDIOLIB_API int BASS_ChannelPlay(uint32_t handle, int restart);

/* Errors: BASS_ERROR_HANDLE, BASS_ERROR_ALREADY (paused already),
 * BASS_ERROR_NOPLAY (stopped). */
AUDIOLIB_API int BASS_ChannelPause(uint32_t handle);

/* Errors: BASS_ERROR_HANDLE. */
AUDIOLIB_API int BASS_ChannelStop(uint32_t handle);

/* One of the BASS_ACTIVE_* answers; BASS_ACTIVE_STOPPED for a bad handle.
 * Errors: BASS_ERROR_HANDLE. */
AUDIOLIB_API uint32_t BASS_ChannelIsActive(uint32_t handle);

/* Sets the volume (BASS_ATTRIB_VOL): 0 silent, 1 as decoded; below 0 counts
 * as 0. Errors: BASS_ERROR_HANDLE, BASS_ERROR_ILLTYPE, BASS_ERROR_ILLPARAM. */
AUDIOLIB_API int BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value);

/* The position that is heard, in bytes of the stream's own format
 * (channels * 2 bytes a frame). Errors: BASS_ERROR_HANDLE, BASS_ERROR_ILLTYPE. */
AUDIOLIB_API uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode);

/* Moves a stream, playing or not, and returns once the move is in effect;
 * a target before the start goes to the start. One seek on a stream runs at
 * a time; a seek made meanwhile waits its turn. Each of the two waits is
 * bounded at about 6 seconds. A move that the server (or the MIDI add-on)
 * does not make within 5 seconds fails with BASS_ERROR_TIMEOUT, and one that
 * the server refuses with BASS_ERROR_NOTAVAIL; either way the stream stays
 * where it was, and what it had buffered plays on meanwhile. Once the move
 * is made the seek succeeds, however slowly the audio there then comes: the
 * stream stalls at the target until it does.
 * Errors: BASS_ERROR_HANDLE, BASS_ERROR_ILLTYPE, BASS_ERROR_NOTAVAIL,
 * BASS_ERROR_POSITION, BASS_ERROR_TIMEOUT. */
AUDIOLIB_API int BASS_ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode);

/* Errors: BASS_ERROR_HANDLE. */
AUDIOLIB_API double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t pos);

/* Errors: BASS_ERROR_HANDLE, BASS_ERROR_ILLPARAM (no 64-bit byte position). */
AUDIOLIB_API uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double pos);

/* The calling thread's error code, set by its last call. */
AUDIOLIB_API int BASS_ErrorGetCode(void);

/* Registers an add-on library file; returns its handle, 0 on failure.
 * Errors: BASS_ERROR_FILEOPEN (it does not load), BASS_ERROR_ALREADY,
 * BASS_ERROR_FILEFORM (not an add-on), BASS_ERROR_VERSION, BASS_ERROR_MEM. */
AUDIOLIB_API uint32_t BASS_PluginLoad(const char* file, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif /* KAVRO_AUDIOLIB_H */
