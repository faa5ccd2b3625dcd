// The unit sound: the pattern table that classifies an address, media-page
// resolution through youtube-dl, and the player that owns the audio output
// and the current stream.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/audio.h"
#include "youtube_dl/youtube_dl.h"

namespace sound {

// A handler takes an address and returns a stream address.
using Handler = std::string (*)(const std::string& url);

struct PatternRow {
    std::string match;  // the pattern
    Handler func;
};

struct MatchRecord {
    std::string url;  // the address exactly as given
    Handler func;
};

// State of the unit, held for the whole run.
extern std::unique_ptr<audio::Output> out;
extern std::unique_ptr<youtube_dl::YoutubeDL> ydl;
extern std::unique_ptr<audio::URLStream> player;
extern std::optional<std::string> title;
extern std::vector<PatternRow> audio_matchlist;

// Initialises the unit: loads the audio kit from `library_dir`, creates
// `out`, loads youtube-dl (youtube_dl::load: finds its program and
// interpreter), sets ydl, player and title to none, builds the pattern table.
void init(const std::filesystem::path& library_dir = audio::default_library_dir());

// --- player ---
// -1, the library's default device; 1 when the system's name is "Linux".
int output_device();
// Creates `out`: BASS_SetConfig(DEV_DEFAULT, 1) (failure ignored), then
// BASS_Init(output_device(), 44100, 0).
void create_output();
bool play_url(const std::string& url);
void playpause();
void seek(double step);
bool stop();

// --- classification ---
void build_matchlist();
std::vector<MatchRecord> get_audio_urls(const std::vector<std::string>& urls);
std::string return_url(const std::string& url);

// --- media-page resolution ---
std::string ydl_url(const std::string& url);
// Reads youtube-dl's information record of a page: sets `title` (its
// "title", else its "uploader", or title + " (" + uploader + ")" when it has
// both) and returns the "url" of the last entry of its "formats".
std::string read_info(const nlohmann::json& info);

}  // namespace sound
