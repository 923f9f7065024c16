// Looking at a modal dialog while it runs: the test queues what to do before the code under test
// calls ShowModal, and the dialog's own event loop runs it.
#pragma once

#include <functional>

#include <wx/dialog.h>

namespace kestrune {

// Queues inspect to run with the modal dialog once it is shown; inspect closes it (EndModal).
// When no modal dialog turns up, the test fails and every open dialog is closed.
void whenModal(std::function<void(wxDialog&)> inspect);

}  // namespace kestrune
