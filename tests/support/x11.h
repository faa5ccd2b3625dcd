// Real input and window lookups through the X server with xdotool, for tests
// that drive the program's windows under Xvfb. Header-only.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace kavro_test {

// Xvfb now and then resets a new connection during its set-up when it comes
// while the server is still closing another client's (right after a program
// ended or after the previous xdotool; a bare connect-and-close loop has one
// try in eight fail): xdotool then gets no display and says so.
inline bool xdotool_found_no_display(const ProcessResult& r) {
    return r.exit_code != 0 && r.err.find("Failed creating new xdo instance") != std::string::npos;
}

// Runs xdotool with `args`; a run that found no display is made again, up to
// five runs in all.
inline ProcessResult xdotool(std::vector<std::string> args,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    args.insert(args.begin(), "xdotool");
    ProcessOptions options;
    options.argv = args;
    for (int attempt = 1;; ++attempt) {
        ProcessResult r = run_process(options, timeout);
        if (!xdotool_found_no_display(r) || attempt == 5) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace kavro_test
