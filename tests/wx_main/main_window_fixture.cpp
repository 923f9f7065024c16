/*
 * Implements the shared window-test helpers: a modal hook that records each dialog's title and
 * message and returns a set answer, an owner that builds a MainWindow and tears it down, and file
 * helpers for the data folder's settings.ini. DialogRecorder registers in its constructor and
 * unregisters in its destructor, so it intercepts dialogs only while it is in scope.
 */
#include "main_window_fixture.h"

#include <fstream>
#include <sstream>

#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>

#include "settings/receiver_bands.h"

namespace kestrune::test {

DialogRecorder::DialogRecorder(int answer) : answer(answer) { Register(); }

DialogRecorder::~DialogRecorder() { Unregister(); }

int DialogRecorder::Enter(wxDialog* dialog) {
  Shown entry{dialog->GetTitle(), wxString()};
  // Only message boxes supply a message; any other dialog is recorded with an empty one.
  if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) entry.message = box->GetMessage();
  if (auto* text = dynamic_cast<wxTextEntryDialog*>(dialog)) text->SetValue(entryText);
  shown.push_back(entry);
  return answer;
}

OpenWindow::OpenWindow() : window(new MainWindow) {}

OpenWindow::~OpenWindow() {
  // The timer is stopped first so it cannot fire into a window that is being torn down; Destroy
  // defers the deletion, and pumpEvents lets it finish before the next case starts.
  window->timer.Stop();
  window->Destroy();
  pumpEvents();
}

wxString OpenWindow::field(int field) const { return window->GetStatusBar()->GetStatusText(field); }

void OpenWindow::command(int id) const {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(window);
  window->ProcessWindowEvent(event);
}

void writeSettings(const ScopedDataFolder& data, const std::string& text) {
  std::filesystem::create_directories(data.dataFolder());
  std::ofstream(data.dataFolder() / "settings.ini", std::ios::binary) << text;
}

wxString emptyDecoderField() {
  return wxString::Format("Decoders 0 / %d", decoderLimit(MiscSettings{}));
}

std::string fileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kestrune::test
