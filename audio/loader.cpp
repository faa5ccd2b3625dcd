// Finds and loads the audio library and its add-ons, and resolves its calls.
#include <dlfcn.h>

#include <array>
#include <string>

#include "audio/audio.h"
#include "audio/library.h"
#include "platform/platform.h"

namespace audio {

namespace {

detail::Calls resolved;
bool loaded = false;

// The add-ons, registered in this order once the core library is in.
constexpr std::array<const char*, 5> addon_files = {
    "libbassopus.so", "libbass_aac.so", "libbass_alac.so", "libbassflac.so", "libbassmidi.so",
};

std::string loader_error() {
    const char* text = dlerror();
    return text ? text : "unknown dynamic loader failure";
}

template <typename Call>
void resolve(void* library, const char* name, Call& slot) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol) {
        const char* text = dlerror();
        throw LoadError(text ? text : std::string(name) + ": the symbol has no address");
    }
    slot = reinterpret_cast<Call>(symbol);
}

detail::Calls resolve_all(void* library) {
    detail::Calls calls;
    resolve(library, "BASS_SetConfig", calls.SetConfig);
    resolve(library, "BASS_Init", calls.Init);
    resolve(library, "BASS_StreamCreateURL", calls.StreamCreateURL);
    resolve(library, "BASS_StreamFree", calls.StreamFree);
    resolve(library, "BASS_ChannelPlay", calls.ChannelPlay);
    resolve(library, "BASS_ChannelPause", calls.ChannelPause);
    resolve(library, "BASS_ChannelStop", calls.ChannelStop);
    resolve(library, "BASS_ChannelIsActive", calls.ChannelIsActive);
    resolve(library, "BASS_ChannelSetAttribute", calls.ChannelSetAttribute);
    resolve(library, "BASS_ChannelGetPosition", calls.ChannelGetPosition);
    resolve(library, "BASS_ChannelSetPosition", calls.ChannelSetPosition);
    resolve(library, "BASS_ChannelBytes2Seconds", calls.ChannelBytes2Seconds);
    resolve(library, "BASS_ChannelSeconds2Bytes", calls.ChannelSeconds2Bytes);
    resolve(library, "BASS_ErrorGetCode", calls.ErrorGetCode);
    resolve(library, "BASS_PluginLoad", calls.PluginLoad);
    return calls;
}

// The library registers an add-on without telling why a file would not
// load, so each file is first opened here the way the library opens it
// (every symbol resolved at once), where the system's text is at hand, and
// let go again.
void check_loadable(const std::string& path) {
    void* addon = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!addon) throw LoadError(loader_error());
    dlclose(addon);
}

}  // namespace

std::filesystem::path default_library_dir() {
    return platform::program_dir() / "sound_lib" / "lib" / (sizeof(void*) == 8 ? "x64" : "x86");
}

void load(const std::filesystem::path& dir) {
    if (loaded) return;

    // Global, so that the add-ons find the core library's symbols.
    const std::string core_path = (dir / "libbass.so").string();
    void* core = dlopen(core_path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!core) throw LoadError(loader_error());

    detail::Calls calls;
    std::array<std::string, addon_files.size()> addon_paths;
    try {
        calls = resolve_all(core);
        for (std::size_t i = 0; i < addon_files.size(); ++i) {
            addon_paths[i] = (dir / addon_files[i]).string();
            check_loadable(addon_paths[i]);
        }
    } catch (...) {
        dlclose(core);
        throw;
    }

    // The library's answer to a registration is not looked at.
    for (const std::string& path : addon_paths) calls.PluginLoad(path.c_str(), 0);

    resolved = calls;
    loaded = true;
}

namespace detail {

const Calls& calls() {
    if (!loaded) throw std::logic_error("the audio library has not been loaded");
    return resolved;
}

}  // namespace detail

}  // namespace audio
