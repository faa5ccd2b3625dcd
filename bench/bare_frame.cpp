// The memory baseline of the whole-program benchmark: a wxWidgets program that
// shows one empty frame and runs its event loop until it is ended.
#include <wx/wx.h>

namespace {

class BareApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare frame");
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(BareApp);
