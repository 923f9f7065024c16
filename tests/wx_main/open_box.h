// A message box shown for real while the test looks at the program behind it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "test_process.h"

namespace kestrune::test {

// Watches the modal boxes shown while it lives; none is answered in their place (other hooks
// that answer boxes would keep them from showing). From a timer that runs inside an open box's
// own event loop, `whileOpen` is called until it holds or `limit` passes; then the box is closed
// as an operator would close it: xdotool focuses it and types Return.
class OpenBoxWatch : public wxModalDialogHook {
 public:
  OpenBoxWatch(std::function<bool()> whileOpen, std::chrono::milliseconds limit);
  ~OpenBoxWatch() override;
  OpenBoxWatch(const OpenBoxWatch&) = delete;
  OpenBoxWatch& operator=(const OpenBoxWatch&) = delete;

  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

  int opened = 0;     // boxes shown so far
  int closed = 0;     // boxes closed so far
  bool held = false;  // whileOpen held while a box was open
  wxString title;     // of the box shown last

 private:
  class Poll : public wxTimer {
   public:
    explicit Poll(OpenBoxWatch& watch) : watch(watch) {}
    void Notify() override { watch.poll(); }

   private:
    OpenBoxWatch& watch;
  };

  void poll();
  void closeBox();

  std::function<bool()> whileOpen;
  std::chrono::milliseconds limit;
  std::chrono::steady_clock::time_point deadline;
  bool open = false;
  Poll timer{*this};
  std::optional<TestProcess> closer;
};

}  // namespace kestrune::test
