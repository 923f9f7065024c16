// What the window tests share: a main window that is closed and destroyed at the end of the
// case, a recorder that answers modal dialogs instead of showing them, and the settings file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/string.h>

#include "gui_test.h"
#include "wx_main/main_window.h"

namespace kestrune::test {

// Every modal dialog shown while it lives is recorded and answered with `answer` (the
// entry `entryText` is typed into text entry dialogs first) instead of being shown.
class DialogRecorder : public wxModalDialogHook {
 public:
  struct Shown {
    wxString title;
    wxString message;
  };

  explicit DialogRecorder(int answer = wxID_OK);
  ~DialogRecorder() override;

  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override {}

  std::vector<Shown> shown;
  int answer;
  wxString entryText;
};

// The main window, built in the current data folder and destroyed with the object.
class OpenWindow {
 public:
  OpenWindow();
  ~OpenWindow();
  OpenWindow(const OpenWindow&) = delete;
  OpenWindow& operator=(const OpenWindow&) = delete;

  MainWindow* operator->() const { return window; }
  MainWindow& operator*() const { return *window; }

  // The text of status field `field`.
  wxString field(int field) const;
  // Runs a command the way a menu, tool or accelerator does.
  void command(int id) const;

 private:
  MainWindow* window;
};

// The bytes of a file; empty when it cannot be read.
std::string fileContents(const std::filesystem::path& path);

// Writes settings.ini into the data folder of `data` (created when missing).
void writeSettings(const ScopedDataFolder& data, const std::string& text);

// "Decoders 0 / N" for the default settings.
wxString emptyDecoderField();

}  // namespace kestrune::test
