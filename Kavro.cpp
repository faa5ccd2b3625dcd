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
    // The message-box helper and the identity record are ready as soon as
    // the program is linked: everything below may use them.

    // From here on the error stream is the log "KavroErrors.log" in the
    // working folder, so every later failure report, and youtube-dl's lines,
    // land there. (On macOS the preferences open a log of their own.)
    if (platform::os_name() != "Darwin") platform::redirect_error_stream("KavroErrors.log");

    // The stale folder goes before anything else is set up, so that a
    // failure to remove it ends the run before the toolkit, the audio
    // device or the preferences file are touched.
    remove_stale_folder();

    // The toolkit comes up before any window or dialog, and leaves the
    // error stream to the log.
    create_application(argc > 0 ? argv[0] : nullptr);

    // The audio output and the pattern table first, then the hidden main
    // window: a missing audio library or device ends the run before the
    // window exists and before the preferences are read or written.
    sound::init();
    GUI::main::init();

    // The preferences, after the audio output and the window (a run that
    // cannot play leaves the file alone) and before anything can play: the
    // stored volume (or 1.0) is set back, which saves the file, and the
    // stream starts at it.
    globals::load();

    // The address: the first argument exactly as given (even empty), else
    // what the user types into the dialog.
    const std::string url = argc > 1 ? std::string(argv[1]) : GUI::ask(nullptr, "Enter a URL", "URL");

    // The first matching row of the pattern table decides how the address
    // is handled.
    const std::vector<sound::MatchRecord> urls = sound::get_audio_urls({url});

    // Resolve and play it, or say why not. Either failure ends the run with
    // status 0 once the message box is closed; the window is never shown.
    if (urls.empty()) {
        utils::alert("No URL given.", "Error");
        end(0);
    }
    try {
        const std::string stream_url = urls.front().func(urls.front().url);
        sound::play_url(stream_url);
    } catch (...) {
        utils::alert("Error while playing. " + failure_text(std::current_exception()), "Error");
        end(0);
    }

    // A media page that gave a display title names the window after it;
    // only now is it known.
    if (sound::title) {
        GUI::main::window->SetLabel(GUI::main::media_title(*sound::title));
    }

    // The stream is playing: show the window and run the event loop until
    // the window is closed.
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
