// The memory baseline of the whole-program benchmark: a wxWidgets program that
// shows one empty frame and runs its event loop until it is ended.
#include <wx/wx.h>

// Not in an unnamed namespace: wxIMPLEMENT_APP defines wxGetApp() returning
// this class, which would then be an unused function of this file alone.
class BareApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare frame");
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(BareApp);
