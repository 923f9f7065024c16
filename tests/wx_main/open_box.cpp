/*
 * Implements OpenBoxWatch. Enter and Exit track whether a real modal box is open. While it is, the
 * Poll timer calls poll, which keeps calling whileOpen until it holds or the deadline set in Enter
 * passes. Then closeBox runs xdotool to focus the box by its exact title and press Return.
 */
#include "open_box.h"

#include <string>
#include <utility>
#include <vector>

#include "gui_test.h"

namespace kestrune::test {
namespace {

constexpr int pollMs = 20;

}  // namespace

OpenBoxWatch::OpenBoxWatch(std::function<bool()> whileOpen, std::chrono::milliseconds limit)
    : whileOpen(std::move(whileOpen)), limit(limit) {
  Register();
}

OpenBoxWatch::~OpenBoxWatch() {
  timer.Stop();
  Unregister();
}

int OpenBoxWatch::Enter(wxDialog* dialog) {
  ++opened;
  open = true;
  title = dialog->GetTitle();
  deadline = std::chrono::steady_clock::now() + limit;
  timer.Start(pollMs);
  // wxID_NONE tells wxWidgets to show the box as usual rather than take this value as its result.
  return wxID_NONE;
}

void OpenBoxWatch::Exit(wxDialog*) {
  ++closed;
  open = false;
  timer.Stop();
}

void OpenBoxWatch::poll() {
  if (!open) return;
  if (!held && std::chrono::steady_clock::now() < deadline) {
    held = whileOpen();
    if (!held) return;
  }
  // Typed again when an earlier attempt ended while the box stayed open.
  if (!closer || closer->ended()) closeBox();
}

void OpenBoxWatch::closeBox() {
  const std::vector<std::string> command{
      "xdotool",     "search", "--sync", "--name", "^" + title.utf8_string() + "$",
      "windowfocus", "--sync", "key",    "Return"};
  closer.emplace(command, screenshotFolder() / "xdotool.log");
}

}  // namespace kestrune::test
