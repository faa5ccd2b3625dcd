// The timing of a Standard MIDI File: its tempo map, which turns ticks into
// seconds and back, and its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace midi {

struct Timing {
    uint32_t division = 0;                 // ticks per quarter note, or SMPTE when the top bit is set
    std::map<uint64_t, uint32_t> tempo;    // tick -> microseconds per quarter note, from then on
    uint64_t last_tick = 0;                // where the longest track ends

    double seconds_at(uint64_t tick) const;
    // The last tick at or before `seconds`.
    uint64_t tick_at(double seconds) const;
    // Seconds from the first event to the end of the longest track.
    double length() const { return seconds_at(last_tick); }
};

// The file's timing, or none when `data` is no Standard MIDI File.
std::optional<Timing> smf_timing(const uint8_t* data, size_t size);

}  // namespace midi
