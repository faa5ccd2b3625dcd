// Resolves one media-page address through the player's youtube-dl path and
// prints the stream address: ydl_resolve URL
#include <cstdio>
#include <exception>

#include "sound.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ydl_resolve URL\n");
        return 2;
    }
    try {
        std::printf("%s\n", sound::ydl_url(argv[1]).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ydl_resolve: %s\n", e.what());
        return 1;
    }
    return 0;
}
