// Reads every track's events to find where the last track ends, and the
// tempo changes that turn ticks into seconds.
#include "smf_timing.h"

#include <cmath>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    uint32_t byte() {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    uint32_t be(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | byte();
        return v;
    }
    uint32_t vlq() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t b = byte();
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        return v;
    }
    void skip(uint32_t n) {
        if (static_cast<size_t>(end - p) < n) {
            ok = false;
            p = end;
        } else {
            p += n;
        }
    }
};

// Reads one track; returns its last tick and adds its tempo changes.
uint64_t read_track(Reader r, std::map<uint64_t, uint32_t>& tempo) {
    uint64_t tick = 0;
    uint32_t status = 0;
    while (r.ok && r.p < r.end) {
        tick += r.vlq();
        uint32_t b = r.byte();
        if (b == 0xFF) {
            uint32_t type = r.byte();
            uint32_t len = r.vlq();
            if (type == 0x51 && len == 3) {
                tempo[tick] = r.be(3);
            } else {
                r.skip(len);
            }
            if (type == 0x2F) break;  // end of track
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            r.skip(r.vlq());
            continue;
        }
        if (b & 0x80) {
            status = b;
        } else {
            if (!status) break;
            --r.p;  // running status: b was the first data byte
        }
        uint32_t kind = status & 0xF0;
        r.skip(kind == 0xC0 || kind == 0xD0 ? 1 : 2);
    }
    return tick;
}

}  // namespace

std::optional<midi::Timing> midi::smf_timing(const uint8_t* data, size_t size) {
    Reader r{data, data + size};
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) return std::nullopt;
    r.skip(4);
    uint32_t header = r.be(4);
    r.be(2);  // format
    uint32_t tracks = r.be(2);
    Timing t;
    t.division = r.be(2);
    r.skip(header - 6);
    if (!r.ok || !t.division) return std::nullopt;
    if (t.division & 0x8000) {
        int fps = -static_cast<int8_t>(t.division >> 8);
        if (fps <= 0 || (t.division & 0xFF) == 0) return std::nullopt;
    }
    for (uint32_t i = 0; i < tracks && r.ok && r.p < r.end; ++i) {
        uint32_t id = r.be(4);
        uint32_t len = r.be(4);
        if (!r.ok) break;
        uint32_t avail = static_cast<uint32_t>(std::min<size_t>(len, static_cast<size_t>(r.end - r.p)));
        if (id == 0x4D54726B)  // "MTrk"
            t.last_tick = std::max(t.last_tick, read_track(Reader{r.p, r.p + avail}, t.tempo));
        r.p += avail;
    }
    return t;
}

namespace {

// SMPTE time: frames per second times ticks per frame.
double smpte_ticks_per_second(uint32_t division) {
    return -static_cast<int8_t>(division >> 8) * static_cast<double>(division & 0xFF);
}

}  // namespace

double midi::Timing::seconds_at(uint64_t tick) const {
    if (division & 0x8000) return static_cast<double>(tick) / smpte_ticks_per_second(division);
    double seconds = 0;
    uint64_t at = 0;
    uint32_t us_per_beat = 500000;
    for (auto [change, value] : tempo) {
        if (change >= tick) break;
        seconds += static_cast<double>(change - at) * us_per_beat / division / 1e6;
        at = change;
        us_per_beat = value;
    }
    return seconds + static_cast<double>(tick - at) * us_per_beat / division / 1e6;
}

uint64_t midi::Timing::tick_at(double seconds) const {
    if (!(seconds > 0)) return 0;
    if (division & 0x8000) return static_cast<uint64_t>(std::floor(seconds * smpte_ticks_per_second(division)));
    double at_seconds = 0;
    uint64_t at = 0;
    uint32_t us_per_beat = 500000;
    for (auto [change, value] : tempo) {
        double next = at_seconds + static_cast<double>(change - at) * us_per_beat / division / 1e6;
        if (next > seconds) break;
        at_seconds = next;
        at = change;
        us_per_beat = value;
    }
    double ticks = (seconds - at_seconds) * 1e6 * division / std::max<uint32_t>(us_per_beat, 1);
    return at + static_cast<uint64_t>(std::floor(std::min(ticks, 1e18)));
}
