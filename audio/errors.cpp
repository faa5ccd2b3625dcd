// The library's error codes and the failure that carries one.
#include <string>

#include "audio/audio.h"
#include "audio/library.h"

namespace audio {

const std::map<int, std::string> error_descriptions = {
    {BASS_OK, "all is OK"},
    {BASS_ERROR_MEM, "memory error"},
    {BASS_ERROR_FILEOPEN, "can't open the file"},
    {BASS_ERROR_DRIVER, "can't find a free/valid driver"},
    {BASS_ERROR_BUFLOST, "the sample buffer was lost"},
    {BASS_ERROR_HANDLE, "invalid handle"},
    {BASS_ERROR_FORMAT, "unsupported sample format"},
    {BASS_ERROR_POSITION, "invalid position"},
    {BASS_ERROR_INIT, "BASS_Init has not been successfully called"},
    {BASS_ERROR_START, "BASS_Start has not been successfully called"},
    {BASS_ERROR_ALREADY, "already initialized/paused/whatever"},
    {BASS_ERROR_NOCHAN, "can't get a free channel"},
    {BASS_ERROR_ILLTYPE, "an illegal type was specified"},
    {BASS_ERROR_ILLPARAM, "an illegal parameter was specified"},
    {BASS_ERROR_NO3D, "no 3D support"},
    {BASS_ERROR_NOEAX, "no EAX support"},
    {BASS_ERROR_DEVICE, "illegal device number"},
    {BASS_ERROR_NOPLAY, "not playing"},
    {BASS_ERROR_FREQ, "illegal sample rate"},
    {BASS_ERROR_NOTFILE, "the stream is not a file stream"},
    {BASS_ERROR_NOHW, "no hardware voices available"},
    {BASS_ERROR_EMPTY, "the MOD music has no sequence data"},
    {BASS_ERROR_NONET, "no internet connection could be opened"},
    {BASS_ERROR_CREATE, "couldn't create the file"},
    {BASS_ERROR_NOFX, "effects are not available"},
    {BASS_ERROR_NOTAVAIL, "requested data is not available"},
    {BASS_ERROR_DECODE, "the channel is a \"decoding channel\""},
    {BASS_ERROR_DX, "a sufficient DirectX version is not installed"},
    {BASS_ERROR_TIMEOUT, "connection timedout"},
    {BASS_ERROR_FILEFORM, "unsupported file format"},
    {BASS_ERROR_SPEAKER, "unavailable speaker"},
    {BASS_ERROR_VERSION, "invalid BASS version (used by add-ons)"},
    {BASS_ERROR_CODEC, "codec is not available/supported"},
    {BASS_ERROR_ENDED, "the channel/file has ended"},
    {BASS_ERROR_UNKNOWN, "some other mystery problem"},
};

std::string get_error_description(int code) {
    const auto found = error_descriptions.find(code);
    if (found != error_descriptions.end()) return found->second;
    return "unknown BASS error code " + std::to_string(code);
}

BassError::BassError(int code)
    : std::runtime_error(std::to_string(code) + ", " + get_error_description(code)),
      code(code),
      description(get_error_description(code)) {}

namespace detail {

void fail() { throw BassError(calls().ErrorGetCode()); }

}  // namespace detail

}  // namespace audio
