// The main window.
#pragma once

#include <string>
#include <vector>

#include <wx/wx.h>

class MainGui : public wxFrame {
public:
    explicit MainGui(const wxString& title);

    // Playback commands and the close handler. Each takes an optional event
    // that it never reads.
    void OnVolup(wxEvent* event = nullptr);
    void OnVoldown(wxEvent* event = nullptr);
    void OnPlaypause(wxEvent* event = nullptr);
    void OnSeekback(wxEvent* event = nullptr);
    void OnSeekback30(wxEvent* event = nullptr);
    void OnSeekforward30(wxEvent* event = nullptr);
    void OnSeekforward(wxEvent* event = nullptr);
    void OnClose(wxEvent* event = nullptr);

    wxPanel* panel = nullptr;
    wxMenuBar* menuBar = nullptr;
    wxMenuItem* m_close = nullptr;
    wxMenuItem* m_playpause = nullptr;
    wxMenuItem* m_seekback = nullptr;
    wxMenuItem* m_seekforward = nullptr;
    wxMenuItem* m_seekback30 = nullptr;
    wxMenuItem* m_seekforward30 = nullptr;
    wxMenuItem* m_volup = nullptr;
    wxMenuItem* m_voldown = nullptr;
};

namespace GUI::main {

// The one main window; none until init() has run.
extern MainGui* window;

// Constructs `window`, hidden, titled name + " " + version.
void init();

// The title that replaces the first one once a media page gave the display
// title `title`: the display title, " - ", name, " V" and version. An empty
// display title still gives one (" - Kavro V0.1").
wxString media_title(const std::string& title);

// "command" when the system's name is "Darwin", else "control".
std::string modifier_word();

// The eight accelerator entries of `frame`, in table order, each firing the
// command of the item it names.
std::vector<wxAcceleratorEntry> accelerator_entries(const MainGui& frame);

}  // namespace GUI::main
