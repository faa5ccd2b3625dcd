// The main window: an 800 x 600 frame with one empty panel, the menus
// "&Application" and "&Playback", and eight keyboard accelerators.
#include "GUI/main.h"

#include <cstdlib>
#include <exception>
#include <iostream>

#include "GUI/text.h"
#include "application.h"
#include "platform/platform.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace {

using Handler = void (MainGui::*)(wxEvent*);

// Runs one handler for the toolkit. A failure that leaves it is reported on
// the error stream, and the event loop goes on: the toolkit would otherwise
// end the program.
void run_handler(MainGui& frame, Handler handler, wxEvent& event) {
    try {
        (frame.*handler)(&event);
    } catch (...) {
        std::cerr << platform::describe_failure(std::current_exception()) << std::endl;
    }
}

// On GTK the toolkit binds an item with a stock identifier to that stock
// item's own key too (Ctrl+Q for the exit item) and shows the key beside the
// label. The keys of this window are those of its accelerator table alone,
// so the item loses any key of its own.
void drop_own_keys([[maybe_unused]] wxMenuItem* item) {
#ifdef __WXGTK__
    GtkWidget* widget = item->GetMenuItem();
    GList* closures = gtk_widget_list_accel_closures(widget);
    for (GList* at = closures; at; at = at->next) {
        auto* closure = static_cast<GClosure*>(at->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        if (!group) continue;
        const auto same = [](GtkAccelKey*, GClosure* found, gpointer wanted) -> gboolean { return found == wanted; };
        if (const GtkAccelKey* key = gtk_accel_group_find(group, same, closure))
            gtk_widget_remove_accelerator(widget, group, key->accel_key, key->accel_mods);
    }
    g_list_free(closures);
#endif
}

// Appends a normal item to `menu` and routes its menu command to `handler`.
wxMenuItem* add_item(MainGui& frame, wxMenu* menu, int id, const std::string& label, const std::string& help,
                     Handler handler) {
    wxMenuItem* item = menu->Append(id, GUI::wx_text(label), GUI::wx_text(help));
    drop_own_keys(item);
    frame.Bind(
        wxEVT_MENU, [&frame, handler](wxCommandEvent& event) { run_handler(frame, handler, event); },
        item->GetId());
    return item;
}

}  // namespace

MainGui::MainGui(const wxString& title) : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(800, 600)) {
    Center();
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) { run_handler(*this, &MainGui::OnClose, event); });
    panel = new wxPanel(this);
    menuBar = new wxMenuBar();

    const std::string ctrl = GUI::main::modifier_word();

    auto* menu = new wxMenu();
    m_close = add_item(*this, menu, wxID_EXIT, "exit", "exit", &MainGui::OnClose);
    menuBar->Append(menu, "&Application");

    auto* menu2 = new wxMenu();
    m_playpause = add_item(*this, menu2, wxID_ANY, "Play/pause (Space)", "playpause", &MainGui::OnPlaypause);
    m_seekback = add_item(*this, menu2, wxID_ANY, "Seek back 5 seconds (Left)", "seekback", &MainGui::OnSeekback);
    m_seekforward = add_item(*this, menu2, wxID_ANY, "Seek forward 5 seconds (Right)", "seekforward",
                             &MainGui::OnSeekforward);
    m_seekback30 = add_item(*this, menu2, wxID_ANY, "Seek back 30 seconds (" + ctrl + "+Left)", "seekback",
                            &MainGui::OnSeekback30);
    m_seekforward30 = add_item(*this, menu2, wxID_ANY, "Seek forward 30 seconds (" + ctrl + "+Right)",
                               "seekforward", &MainGui::OnSeekforward30);
    m_volup = add_item(*this, menu2, wxID_ANY, "Volume up (up)", "volup", &MainGui::OnVolup);
    m_voldown = add_item(*this, menu2, wxID_ANY, "Volume down (down)", "voldown", &MainGui::OnVoldown);
    menuBar->Append(menu2, "&Playback");

    SetMenuBar(menuBar);

    const std::vector<wxAcceleratorEntry> accel = GUI::main::accelerator_entries(*this);
    wxAcceleratorTable accel_tbl(static_cast<int>(accel.size()), accel.data());
    SetAcceleratorTable(accel_tbl);

    panel->Layout();
}

void MainGui::OnClose(wxEvent*) {
    Destroy();
    // The orderly end: what was registered to run at exit (the preferences'
    // final save) still runs; the stream is left playing until the end.
    std::exit(0);
}

namespace GUI::main {

MainGui* window = nullptr;

void init() { window = new MainGui(wx_text(application::name + " " + application::version)); }

wxString media_title(const std::string& title) {
    return wx_text(title + " - " + application::name + " V" + application::version);
}

std::string modifier_word() { return platform::os_name() == "Darwin" ? "command" : "control"; }

std::vector<wxAcceleratorEntry> accelerator_entries(const MainGui& frame) {
    return {
        wxAcceleratorEntry(wxACCEL_ALT, 88, frame.m_close->GetId()),
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_UP, frame.m_volup->GetId()),
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_DOWN, frame.m_voldown->GetId()),
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_LEFT, frame.m_seekback->GetId()),
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_RIGHT, frame.m_seekforward->GetId()),
        wxAcceleratorEntry(wxACCEL_CTRL, WXK_LEFT, frame.m_seekback30->GetId()),
        wxAcceleratorEntry(wxACCEL_CTRL, WXK_RIGHT, frame.m_seekforward30->GetId()),
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_SPACE, frame.m_playpause->GetId()),
    };
}

}  // namespace GUI::main
