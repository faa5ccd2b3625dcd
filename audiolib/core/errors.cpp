// The calling thread's error code.
#include "internal.h"

namespace {
// In the static TLS block: the library is loaded with dlopen, and a
// dynamically allocated TLS block for every thread that calls it would only
// cost a lookup on each call.
__attribute__((tls_model("initial-exec"))) thread_local int last_error = BASS_OK;
}

void audiolib::set_error(int code) { last_error = code; }

extern "C" int BASS_ErrorGetCode(void) { return last_error; }
