#include "modal_dialog.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

namespace kestrune {
namespace {

wxDialog* shownModal() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = wxDynamicCast(window, wxDialog);
    if (dialog != nullptr && dialog->IsModal() && dialog->IsShown()) return dialog;
  }
  return nullptr;
}

// Polls for the dialog from a timer, so the check runs inside the dialog's own event loop.
class ModalWatch : public wxTimer {
 public:
  explicit ModalWatch(std::function<void(wxDialog&)> inspect)
      : inspect_(std::move(inspect)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(10)) {}

  void Notify() override {
    if (wxDialog* dialog = shownModal()) {
      Stop();
      inspect_(*dialog);
      // A failed check may leave the dialog open; it must not hang the test.
      if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
      delete this;
      return;
    }
    if (std::chrono::steady_clock::now() < deadline_) return;
    Stop();
    ADD_FAILURE() << "no modal dialog appeared";
    delete this;
  }

 private:
  std::function<void(wxDialog&)> inspect_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

void whenModal(std::function<void(wxDialog&)> inspect) {
  (new ModalWatch(std::move(inspect)))->Start(20);
}

}  // namespace kestrune
