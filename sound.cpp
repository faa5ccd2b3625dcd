// The unit sound's initialisation, in its fixed order.
#include "sound.h"

namespace sound {

void init(const std::filesystem::path& library_dir) {
    // The audio library and its add-ons, then the output device: a failure
    // of either ends the initialisation here.
    audio::load(library_dir);
    create_output();

    // youtube-dl: its program and interpreter are looked up now, and a
    // missing one ends the initialisation here. Its helper process starts
    // only with the first media page, since its import takes a good part of
    // a second that a direct stream never needs.
    youtube_dl::load();

    ydl.reset();
    player.reset();
    title.reset();

    // The pattern table comes last.
    build_matchlist();
}

}  // namespace sound
