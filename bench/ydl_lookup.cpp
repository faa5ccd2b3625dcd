// Times what the unit sound adds to start-up for youtube-dl: the lookup of
// the program on PATH and of the interpreter its first line names, once, in
// a fresh process as at start. Prints the seconds it took and what it found:
//   ydl_lookup
#include <chrono>
#include <cstdio>
#include <exception>

#include "youtube_dl/youtube_dl.h"

int main() {
    try {
        const auto start = std::chrono::steady_clock::now();
        youtube_dl::load();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f %s %s\n", took.count(), youtube_dl::installed->program.c_str(),
                    youtube_dl::installed->interpreter.front().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ydl_lookup: %s\n", e.what());
        return 1;
    }
    return 0;
}
