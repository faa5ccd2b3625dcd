// Add-ons: BASS_PluginLoad and the table of what can be decoded.
#include <dlfcn.h>

#include <algorithm>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "internal.h"

namespace {

// What the core itself decodes: MPEG audio layers 1-3, Vorbis, and the PCM
// sample formats of WAV and AIFF files.
constexpr AVCodecID core_codecs[] = {
    AV_CODEC_ID_MP1,       AV_CODEC_ID_MP2,       AV_CODEC_ID_MP3,       AV_CODEC_ID_VORBIS,
    AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE,
    AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE,
    AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE,
};

// The add-on interface's name of an FFmpeg codec, 0 for none.
uint32_t addon_codec(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_OPUS:
        return KAVRO_CODEC_OPUS;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        return KAVRO_CODEC_AAC;
    case AV_CODEC_ID_ALAC:
        return KAVRO_CODEC_ALAC;
    case AV_CODEC_ID_FLAC:
        return KAVRO_CODEC_FLAC;
    default:
        return 0;
    }
}

// The registered add-ons. Written by BASS_PluginLoad, read by the streams'
// threads; `m` guards both lists, which only grow.
struct Plugins {
    std::mutex m;
    std::vector<void*> libraries;  // dlopen handles, index + 1 is the plug-in handle
    std::vector<const kavro_addon*> addons;
};

Plugins& plugins() {
    static auto* p = new Plugins;  // lives until the process ends
    return *p;
}

bool table_usable(const kavro_addon* a) {
    if (!a || a->version != KAVRO_ADDON_VERSION || a->size < sizeof(kavro_addon)) return false;
    if (a->codec_count && !a->codecs) return false;
    const kavro_addon_decoder* d = a->decoder;
    return !d || (d->size >= sizeof(kavro_addon_decoder) && d->probe && d->open && d->read && d->seek &&
                  d->close);
}

}  // namespace

bool audiolib::codec_available(int codec_id) {
    auto id = static_cast<AVCodecID>(codec_id);
    if (std::find(std::begin(core_codecs), std::end(core_codecs), id) != std::end(core_codecs)) return true;
    uint32_t name = addon_codec(id);
    if (!name) return false;
    auto& p = plugins();
    std::lock_guard lock(p.m);
    for (const auto* a : p.addons)
        if (std::find(a->codecs, a->codecs + a->codec_count, name) != a->codecs + a->codec_count) return true;
    return false;
}

const kavro_addon_decoder* audiolib::addon_decoder_for(const uint8_t* head, size_t size) {
    auto& p = plugins();
    std::lock_guard lock(p.m);
    for (const auto* a : p.addons)
        if (a->decoder && a->decoder->probe(head, size)) return a->decoder;
    return nullptr;
}

extern "C" uint32_t BASS_PluginLoad(const char* file, uint32_t flags) try {
    using namespace audiolib;
    quiet();
    std::string path = url_text(file, flags & BASS_UNICODE);
    if (path.empty()) return fail(BASS_ERROR_FILEOPEN);
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail(BASS_ERROR_FILEOPEN);
    auto& p = plugins();
    std::lock_guard lock(p.m);
    auto known = std::find(p.libraries.begin(), p.libraries.end(), lib);
    if (known != p.libraries.end()) {
        dlclose(lib);  // drops the reference just taken
        return fail(BASS_ERROR_ALREADY);
    }
    auto entry = reinterpret_cast<kavro_addon_entry>(dlsym(lib, KAVRO_ADDON_ENTRY));
    if (!entry) {
        dlclose(lib);
        return fail(BASS_ERROR_FILEFORM);
    }
    const kavro_addon* addon = entry();
    if (!table_usable(addon)) {
        dlclose(lib);
        return fail(BASS_ERROR_VERSION);
    }
    p.libraries.reserve(p.libraries.size() + 1);
    p.addons.reserve(p.addons.size() + 1);
    p.libraries.push_back(lib);
    p.addons.push_back(addon);
    set_error(BASS_OK);
    return static_cast<uint32_t>(p.libraries.size());
} catch (...) {
    return audiolib::fail(BASS_ERROR_MEM);
}
