// Decoding with an add-on's own decoder, which reads the whole file from
// memory.
#include <algorithm>

#include "internal.h"

namespace {

using namespace audiolib;

struct AddonSource : Source {
    const kavro_addon_decoder* dec = nullptr;
    void* handle = nullptr;
    std::vector<uint8_t> data;

    ~AddonSource() override {
        if (handle) dec->close(handle);
    }
    // An add-on's failure to read ends its audio.
    long read(int16_t* out, long frames) override { return std::max(dec->read(handle, out, frames), 0L); }
    int64_t seek(int64_t frame) override {
        if (total_frames >= 0 && frame > total_frames) frame = total_frames;
        kavro_addon_cancel cancel{give_up, stream};
        return dec->seek(handle, frame, &cancel);
    }
    // A seek gives up when the stream is freed or its deadline has passed.
    static int give_up(void* context) {
        auto* s = static_cast<Stream*>(context);
        return s->abort || past_deadline(*s) ? 1 : 0;
    }
    Stream* stream = nullptr;
};

}  // namespace

int audiolib::open_addon_source(Stream& s, const kavro_addon_decoder* dec, std::vector<uint8_t> data, int rate,
                                std::unique_ptr<Source>* out) {
    auto src = std::make_unique<AddonSource>();
    src->stream = &s;
    src->dec = dec;
    src->data = std::move(data);
    kavro_addon_format format{0, 0, -1};
    int error = BASS_ERROR_FILEFORM;
    src->handle = dec->open(src->data.data(), src->data.size(), rate, &format, &error);
    if (!src->handle) return error ? error : BASS_ERROR_FILEFORM;
    if (!audio_format_playable(format.rate, format.channels)) return BASS_ERROR_FILEFORM;
    src->rate = format.rate;
    src->channels = format.channels;
    src->total_frames = format.frames;
    src->seekable = true;  // the whole file is in memory
    *out = std::move(src);
    return BASS_OK;
}
