// Kavro's start-up: points the error stream at the log, removes the stale
// folder, brings the units up in order, takes one address, plays it and runs
// the window's event loop.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <wx/wx.h>

#include "GUI/ask.h"
#include "GUI/main.h"
#include "GUI/text.h"
#include "application.h"
#include "globals.h"
#include "platform/platform.h"
#include "sound.h"
#include "utils.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Ends the process through its orderly end, so that the preferences' exit
// save runs once the store exists.
[[noreturn]] void end(int status) {
    std::fflush(nullptr);
    std::exit(status);
}

// The stale folder "%temp%\gen_py": expanded the Windows way on Windows; on
// other systems an entry of that literal name in the current working folder.
std::filesystem::path stale_folder() {
    const std::string text = "%temp%\\gen_py";
#ifdef _WIN32
    char expanded[32768];
    const DWORD length = ExpandEnvironmentStringsA(text.c_str(), expanded, sizeof expanded);
    if (length > 0 && length <= sizeof expanded) return std::filesystem::path(expanded);
#endif
    return std::filesystem::path(text);
}

// Removes the stale folder with everything in it. Anything else at that
// path (a file, a symbolic link, which is never followed) is a failure.
void remove_stale_folder() {
    const std::filesystem::path path = stale_folder();
    const std::filesystem::file_status status = std::filesystem::symlink_status(path);
    if (!std::filesystem::exists(status)) return;
    if (!std::filesystem::is_directory(status)) {
        throw std::filesystem::filesystem_error("cannot remove the stale folder, it is not a folder", path,
                                                std::make_error_code(std::errc::not_a_directory));
    }
    std::filesystem::remove_all(path);
}

// The toolkit's application object. GTK would take its own options out of
// the command line, so it gets only the program's name: the arguments
// belong to Kavro.
void create_application(const char* program) {
    static std::string name = program ? program : "kavro";
    static char* toolkit_argv[] = {name.data(), nullptr};
    static int toolkit_argc = 1;
#ifdef __WXGTK__
    // The window draws nothing with OpenGL, but GTK would load the system's
    // OpenGL driver while it starts (tens of megabytes and milliseconds
    // before the stream can start). A setting of the user's own is kept.
    setenv("GDK_GL", "disable", 0);
#endif
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(toolkit_argc, toolkit_argv)) {
        throw std::runtime_error("the window toolkit could not be initialised (is a display available?)");
    }
}

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

void run(int argc, char** argv) {
    // 1. The message-box helper and the identity record need no set-up of
    // their own beyond being linked in.

    // 2. The error log "KavroErrors.log" in the current working folder (not
    // on macOS, where the preferences open one).
    if (platform::os_name() != "Darwin") platform::redirect_error_stream("KavroErrors.log");

    // 3. The stale folder.
    remove_stale_folder();

    // 4. The toolkit's application object, without redirected streams.
    create_application(argc > 0 ? argv[0] : nullptr);

    // 5. The unit sound (audio output, pattern table), then the hidden main
    // window, then the preferences holder's own state (none yet).
    sound::init();
    GUI::main::init();

    // 6. The preferences, and the volume stored back.
    globals::load();

    // 7., 8. The address: the first argument as given, else the dialog's text.
    const std::string url = argc > 1 ? std::string(argv[1]) : GUI::ask(nullptr, "Enter a URL", "URL");

    // 9. Classification.
    const std::vector<sound::MatchRecord> urls = sound::get_audio_urls({url});

    // 10. Resolve and play the first match, or report why not.
    if (urls.empty()) {
        utils::alert("No URL given.", "Error");
        end(0);
    }
    try {
        const std::string a = urls.front().func(urls.front().url);
        sound::play_url(a);
    } catch (...) {
        utils::alert("Error while playing. " + failure_text(std::current_exception()), "Error");
        end(0);
    }

    // 11. The media title, when a page gave one.
    if (sound::title) {
        GUI::main::window->SetLabel(GUI::wx_text(*sound::title + " - " + application::name + " V" + application::version));
    }

    // 12., 13. Show the window and run the event loop until it is closed.
    GUI::main::window->Show();
    wxTheApp->MainLoop();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(argc, argv);
    } catch (...) {
        const std::string report = "Kavro: uncaught failure: " + platform::describe_failure(std::current_exception()) + "\n";
        std::fputs(report.c_str(), stderr);
        end(1);
    }
    end(0);
}
