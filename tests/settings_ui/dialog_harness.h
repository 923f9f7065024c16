// Drives the real settings dialog under the test X server: every modal dialog it opens is
// answered by a script, message boxes are recorded instead of shown, and the callbacks record
// what the dialog hands out.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>

#include "gui_test.h"
#include "settings_ui/settings_dialog.h"
#include "toolkit_warnings.h"

namespace kestrune::test {

struct RecordedBox {
  wxString title;
  wxString message;
  long style = 0;
};

// Answers every modal dialog: message boxes are recorded and answered OK without being shown;
// each showing of the settings dialog runs the next step once the dialog is on screen. A step
// that leaves the dialog open has it cancelled.
class ModalScript : public wxModalDialogHook {
 public:
  ModalScript();
  ~ModalScript() override;

  void then(std::function<void(wxDialog&)> step);
  const std::vector<RecordedBox>& boxes() const { return boxes_; }
  int showings() const { return showings_; }
  bool done() const { return steps_.empty(); }

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override {}

 private:
  std::deque<std::function<void(wxDialog&)>> steps_;
  std::vector<RecordedBox> boxes_;
  int showings_ = 0;
};

// What the dialog handed to its callbacks and actions.
struct Recorder {
  std::vector<AppSettings> applied;
  std::function<void(const AppSettings&)> applyFails;  // throws to make apply fail
  int callListsChanged = 0;
  std::vector<RadioSettings> released;
  std::function<void(const RadioSettings&)> onRelease;  // what the main window does on release
  std::vector<RadioSettings> catTests;
  std::vector<TciEndpoint> spotTests;
  int scpUpdates = 0;
  std::function<void(const std::function<void()>& focusHost)> onCatTest;
  std::function<void(const wxString& scpPath, const std::function<void()>& showScpStatus)>
      onScpUpdate;
  std::wstring detectedRepeater;
  int detections = 0;
};

// The owner frame, fixed device lists and recording actions for one dialog run.
class DialogHarness {
 public:
  DialogHarness();
  ~DialogHarness();

  // Shows the dialog for `current` and returns when it is closed; fails the test when the toolkit
  // logged a warning or critical meanwhile.
  void run(const AppSettings& current);

  // Holds the files a test makes (the Super Check Partial list, a picked DLL).
  ScopedDataFolder dataFolder;
  ModalScript script;
  Recorder recorder;
  // Whether every scripted step must have run when the dialog closes.
  bool requireEveryStep = true;
  AudioDeviceSources devices;
  wxString scpPath;
  // The dialog's network buttons do this instead of recording their calls.
  std::optional<SettingsActions> actions;

 private:
  ToolkitWarnings toolkitWarnings_;
  wxFrame* frame_;
};

// Fixed lists: two sound cards, two sinks, three applications (two sharing a name).
AudioDeviceSources fixedDevices();

// Controls found by the name the dialog gives them (the row label, or the button text).
std::vector<wxWindow*> windowsNamed(wxWindow& root, const wxString& name);
wxWindow& named(wxWindow& root, const wxString& name, std::size_t index = 0);
template <class Control>
Control& namedAs(wxWindow& root, const wxString& name, std::size_t index = 0) {
  auto* control = dynamic_cast<Control*>(&named(root, name, index));
  if (control == nullptr)
    throw std::runtime_error("unexpected control type for " + name.ToStdString());
  return *control;
}
// The label window of a labelled row's control; null when it has none.
wxWindow* rowLabel(wxWindow& control);
wxNotebook& notebookOf(wxDialog& dialog);

// User actions, with the events the toolkit sends for them.
void choose(wxChoice& choice, int selection);
void tick(wxCheckBox& box, bool on);
void click(wxButton& button);
void pressOk(wxDialog& dialog);
void pressCancel(wxDialog& dialog);
// Selects a page the way a click on its tab does.
void showPage(wxDialog& dialog, int page);

// Saves a screenshot of the dialog once the page shown has been painted again: the toolkit paints
// on its frame clock, not at once.
std::filesystem::path photograph(wxDialog& dialog, const std::string& name);

// The position of `mode` in the "Mode" choice.
int modeEntry(ReceiverMode mode);

}  // namespace kestrune::test
