/*
 * Runs the real settings dialog inside a test and records everything it hands out. ModalScript
 * hooks every modal showing. Message boxes are logged and answered OK without appearing. Each
 * showing of the settings dialog pops the next queued step, which runs on the event loop once the
 * dialog is on screen and cancels the dialog if it is still modal afterwards. DialogHarness owns
 * an owner frame, fixed device lists and a Recorder. Its run() wires recording closures into the
 * dialog's services, then calls showAppSettings, which blocks until the dialog closes. The free
 * helpers find controls by name and deliver the same command events the toolkit sends, so the
 * dialog's handlers run as they would for real input.
 */
#include "dialog_harness.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "gui_test.h"
#include "settings_ui/settings_fields.h"

namespace kestrune::test {

// Registering at construction routes every modal showing through Enter while this object lives;
// unregistering in the destructor stops a destroyed script from being called.
ModalScript::ModalScript() { Register(); }
ModalScript::~ModalScript() { Unregister(); }

void ModalScript::then(std::function<void(wxDialog&)> step) { steps_.push_back(std::move(step)); }

// In a wxModalDialogHook, returning wxID_NONE lets ShowModal run normally; any other value skips
// showing the dialog and becomes its result.
int ModalScript::Enter(wxDialog* dialog) {
  if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
    boxes_.push_back({box->GetCaption(), box->GetMessage(), box->GetMessageDialogStyle()});
    return wxID_OK;
  }
  // Counted before the empty check, so an unexpected extra showing still raises showings().
  ++showings_;
  // With no step left, the dialog is cancelled without being shown, so the test fails instead of
  // waiting forever in a modal loop.
  if (steps_.empty()) {
    ADD_FAILURE() << "the settings dialog was shown once more than the script expected";
    return wxID_CANCEL;
  }
  // The step is taken off the queue now, so done() already counts it as consumed while the dialog
  // is open.
  auto step = std::move(steps_.front());
  steps_.pop_front();
  // Deferred with CallAfter because ShowModal has not started yet; the lambda runs inside the
  // dialog's own modal event loop.
  wxTheApp->CallAfter([dialog, step] {
    // Waits until the dialog is mapped so the step sees visible, laid-out controls; a timeout is
    // reported, but the step still runs.
    EXPECT_TRUE(pumpUntil([dialog] { return dialog->IsShownOnScreen(); }));
    // A throwing lookup such as named, namedAs or notebookOf becomes a test failure instead of
    // escaping into the event loop.
    try {
      step(*dialog);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    // When the step pressed neither OK nor Cancel, the dialog is closed here so that run()
    // returns.
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  });
  return wxID_NONE;
}

// Two of the three applications share the display name "player" and differ only by path, so lists
// must keep duplicate names apart. The last two lambdas report desktop and application capture as
// available.
AudioDeviceSources fixedDevices() {
  return AudioDeviceSources{
      [] {
        return std::vector<AudioInput>{{0, "ALSA: USB Audio CODEC", 2},
                                       {1, "ALSA: HDA Intel PCH", 2}};
      },
      [] {
        return std::vector<PlaybackDevice>{{L"alsa_output.usb", L"USB Speakers"},
                                           {L"alsa_output.pci", L"Built-in Audio"}};
      },
      [] {
        return std::vector<PlaybackDevice>{{L"/usr/bin/fldigi", L"fldigi"},
                                           {L"/opt/a/player", L"player"},
                                           {L"/opt/b/player", L"player"}};
      },
      [] { return true; },
      [] { return true; },
  };
}

// scpPath is built from dataFolder, which is declared earlier in the class and so is already
// constructed here.
DialogHarness::DialogHarness()
    : devices(fixedDevices()),
      scpPath(wxString::FromUTF8((dataFolder.path() / "SuperCheckPartial.scp").string())),
      frame_(new wxFrame(nullptr, wxID_ANY, "Owner", wxDefaultPosition, wxSize(900, 590))) {
  frame_->Show();
}

DialogHarness::~DialogHarness() {
  // Destroy only schedules the frame's deletion; pumping events lets it actually go before the
  // next test starts.
  frame_->Destroy();
  pumpEvents();
}

// The closures capture the Recorder by reference, which stays valid because showAppSettings blocks
// until the dialog closes.
void DialogHarness::run(const AppSettings& current) {
  Recorder& r = recorder;
  SettingsServices services;
  services.audio = devices;
  // Each Auto-detect click is counted and returns whatever path the test stored, which is empty
  // unless the test sets one.
  services.detectRepeater = [&r] {
    ++r.detections;
    return r.detectedRepeater;
  };
  // Records the radio, then releases it the way the caller would, so released receives the same
  // settings; onCatTest may call focusHost.
  services.actions.catTest = [&r](wxWindow&, const RadioSettings& radio,
                                  const std::function<void()>& focusHost,
                                  const ReleaseRadio& releaseRadio) {
    r.catTests.push_back(radio);
    releaseRadio(radio);
    if (r.onCatTest) r.onCatTest(focusHost);
  };
  services.actions.spotTest = [&r](wxWindow&, const TciEndpoint& endpoint) {
    r.spotTests.push_back(endpoint);
  };
  // changed() runs after the optional hook, so callListsChanged counts an update even when the
  // dialog is later cancelled.
  services.actions.scpUpdate = [&r](wxWindow&, const wxString& path,
                                    const CallListsChanged& changed,
                                    const std::function<void()>& showScpStatus) {
    ++r.scpUpdates;
    if (r.onScpUpdate) r.onScpUpdate(path, showScpStatus);
    changed();
  };
  // A test-supplied set replaces all three recording actions at once, so catTests, spotTests and
  // scpUpdates stay empty.
  if (actions) services.actions = *actions;
  showAppSettings(
      *frame_, current, scpPath,
      [&r](AppSettings settings) {
        // applyFails runs before the push, so a throwing hook leaves applied without that attempt.
        if (r.applyFails) r.applyFails(settings);
        r.applied.push_back(std::move(settings));
      },
      [&r] { ++r.callListsChanged; },
      [&r](const RadioSettings& radio) {
        r.released.push_back(radio);
        if (r.onRelease) r.onRelease(radio);
      },
      services);
  // A test sets requireEveryStep to false when it expects the dialog to close before every queued
  // step has run.
  if (requireEveryStep) {
    EXPECT_TRUE(script.done()) << "the dialog closed before every scripted step ran";
  }
  // The messages are compared against an empty list so that any warning text is printed in the
  // failure.
  EXPECT_EQ(toolkitWarnings_.messages(), std::vector<std::string>{}) << "the toolkit complained";
}

namespace {

// Depth-first, with the parent first and then each child in the toolkit's child-list order; this
// order decides which window named() returns for each index.
void collectNamed(wxWindow& window, const wxString& name, std::vector<wxWindow*>& found) {
  if (window.GetName() == name) found.push_back(&window);
  for (wxWindow* child : window.GetChildren()) collectNamed(*child, name, found);
}

}  // namespace

std::vector<wxWindow*> windowsNamed(wxWindow& root, const wxString& name) {
  std::vector<wxWindow*> found;
  collectNamed(root, name, found);
  return found;
}

// index picks among windows that share a name, for example the two "TCI sample rate" choices at 0
// and 1. An index out of range throws.
wxWindow& named(wxWindow& root, const wxString& name, std::size_t index) {
  const auto found = windowsNamed(root, name);
  if (index >= found.size()) throw std::runtime_error("no window named " + name.ToStdString());
  return *found[index];
}

// The label is taken to be the window just before the control in the same sizer, and only inside a
// flex grid sizer. Example: in a two-column grid [label A, choice A, label B, spin B], spin B gets
// label B. The first item, a spacer before the control, or any other sizer kind gives null.
wxWindow* rowLabel(wxWindow& control) {
  wxSizer* sizer = control.GetContainingSizer();
  if (sizer == nullptr) return nullptr;
  const wxSizerItemList& items = sizer->GetChildren();
  wxWindow* previous = nullptr;
  for (const wxSizerItem* item : items) {
    if (item->GetWindow() == &control)
      return dynamic_cast<wxFlexGridSizer*>(sizer) ? previous : nullptr;
    previous = item->GetWindow();
  }
  return nullptr;
}

// Only direct children are searched, and the first notebook found is returned.
wxNotebook& notebookOf(wxDialog& dialog) {
  for (wxWindow* child : dialog.GetChildren()) {
    if (auto* notebook = dynamic_cast<wxNotebook*>(child)) return *notebook;
  }
  throw std::runtime_error("the dialog has no notebook");
}

// SetSelection alone sends no event, so the wxEVT_CHOICE the toolkit would send is built and
// delivered at once to the control's handlers.
void choose(wxChoice& choice, int selection) {
  choice.SetSelection(selection);
  wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
  event.SetEventObject(&choice);
  event.SetInt(selection);
  choice.HandleWindowEvent(event);
}

// As with choose, the checkbox event is sent by hand after setting the value, with 1 or 0 as its
// int.
void tick(wxCheckBox& box, bool on) {
  box.SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, box.GetId());
  event.SetEventObject(&box);
  event.SetInt(on ? 1 : 0);
  box.HandleWindowEvent(event);
}

void click(wxButton& button) {
  wxCommandEvent event(wxEVT_BUTTON, button.GetId());
  event.SetEventObject(&button);
  button.HandleWindowEvent(event);
}

// Looks up the buttons by the standard OK and Cancel ids; the synthetic click reaches the dialog's
// own button handler.
void pressOk(wxDialog& dialog) { click(*dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK))); }
void pressCancel(wxDialog& dialog) {
  click(*dynamic_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL)));
}

// Notebook SetSelection sends the page-changing events a tab click does; pumping lets the new page
// lay out and paint.
void showPage(wxDialog& dialog, int page) {
  notebookOf(dialog).SetSelection(static_cast<std::size_t>(page));
  pumpEvents();
}

namespace {

// Marks that a paint reached the page; Skip keeps the page's own paint handler running.
struct PaintWatch {
  bool painted = false;
  void operator()(wxPaintEvent& event) {
    painted = true;
    event.Skip();
  }
};

}  // namespace

std::filesystem::path photograph(wxDialog& dialog, const std::string& name) {
  wxWindow* page = notebookOf(dialog).GetCurrentPage();
  PaintWatch watch;
  // Binding through std::ref updates this local watch, and the same ref unbinds it before watch
  // goes out of scope.
  page->Bind(wxEVT_PAINT, std::ref(watch));
  // Refresh forces a new paint, so the wait sees fresh content rather than an earlier paint.
  dialog.Refresh();
  EXPECT_TRUE(pumpUntil([&watch] { return watch.painted; })) << name;
  page->Unbind(wxEVT_PAINT, std::ref(watch));
  // The X server's own copy of the screen: the toolkit's screen context can hand back an older
  // picture of the same area.
  const wxRect area = dialog.GetScreenRect();
  // The crop geometry is WIDTHxHEIGHT+X+Y in screen coordinates; for example, a 600x400 dialog at
  // (100, 50) gives 600x400+100+50. +repage drops that offset from the saved image.
  const std::filesystem::path file = screenshotFolder() / (name + ".png");
  const std::string command = "import -window root -crop " + std::to_string(area.width) + "x" +
                              std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                              std::to_string(area.y) + " +repage '" + file.string() + "'";
  // A nonzero exit fails the test, but the path is still returned.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return file;
}

// Gives the index of mode in modeValues; a mode that is not listed gives modeValues.size().
int modeEntry(ReceiverMode mode) {
  return static_cast<int>(std::find(modeValues.begin(), modeValues.end(), mode) -
                          modeValues.begin());
}

}  // namespace kestrune::test
