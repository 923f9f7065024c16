/*
 * Opens the licenses dialog from a real frame and inspects it from inside its own modal loop.
 * whenModal registers a callback that runs once the dialog is shown; it checks the title, client
 * size, the two notebook pages and their texts, saves a screenshot of each page, and then ends the
 * modal loop itself. showLicenses does not return until that callback calls EndModal, so every
 * check runs before the call returns, and the inspected flag shows that the callback ran at all.
 */
#include "wx_main/licenses_dialog.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "gui_test.h"
#include "modal_dialog.h"
#include "window_finder.h"

namespace kestrune {
namespace {

TEST(LicensesDialog, ShowsTheLicenceAndTheComponentsNotice) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Kestrune", wxPoint(50, 50), wxSize(900, 590));
  frame->Show();
  // The dialog is opened only once its parent frame is actually on screen.
  kestrune::test::pumpUntil([&] { return frame->IsShownOnScreen(); });
  bool inspected = false;
  whenModal([&](wxDialog& dialog) {
    inspected = true;
    EXPECT_EQ(dialog.GetTitle(), "Licenses");
    // The expected size goes through FromDIP, so the check holds at any display scale.
    EXPECT_EQ(dialog.GetClientSize(), dialog.FromDIP(wxSize(760, 560)));
    wxNotebook* pages = findChild<wxNotebook>(dialog);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->GetPageCount(), 2u);
    EXPECT_EQ(pages->GetPageText(0), "Kestrune");
    EXPECT_EQ(pages->GetPageText(1), "Third-party components");
    EXPECT_EQ(pages->GetSelection(), 0);

    auto* licence = dynamic_cast<wxTextCtrl*>(pages->GetPage(0));
    ASSERT_NE(licence, nullptr);
    EXPECT_FALSE(licence->IsEditable());
    EXPECT_TRUE(licence->IsMultiLine());
    EXPECT_EQ(licence->GetFont().GetFamily(), wxFONTFAMILY_TELETYPE);
    const wxString text = licence->GetValue();
    // Trim(false) strips only leading whitespace, so an indented title still passes; on failure
    // the first 80 characters are printed.
    EXPECT_TRUE(wxString(text).Trim(false).StartsWith("GNU GENERAL PUBLIC LICENSE"))
        << text.Left(80);
    EXPECT_NE(text.Find("Version 3, 29 June 2007"), wxNOT_FOUND);
    // Line breaks and column layout kept.
    EXPECT_NE(text.Find("                       Version 3, 29 June 2007\n"), wxNOT_FOUND);
    EXPECT_NE(text.Find("END OF TERMS AND CONDITIONS"), wxNOT_FOUND);
    kestrune::test::saveScreenshot(dialog, "licenses_kestrune");

    auto* notice = dynamic_cast<wxTextCtrl*>(pages->GetPage(1));
    ASSERT_NE(notice, nullptr);
    const wxString components = notice->GetValue();
    EXPECT_TRUE(components.StartsWith("# Third-party components"));
    for (const char* name :
         {"keyloom", "0.3.2", "FFTW", "GPL-2.0-or-later", "wxWidgets", "wxWindows Library Licence",
          "Cairo", "PortAudio", "Boost.Beast", "Boost Software License 1.0", "PulseAudio",
          "LGPL-2.1-or-later", "libcurl", "curl licence", "OmniRig", "Hamlib rigctld", "FLrig",
          "https://www.fftw.org/"})
      EXPECT_NE(components.Find(name), wxNOT_FOUND) << name;
    // Each of these names must be absent from the components notice.
    for (const char* dropped : {"winpthreads", "SIMDe", "WINPTHREADS"})
      EXPECT_EQ(components.Find(dropped), wxNOT_FOUND) << dropped;
    pages->SetSelection(1);
    kestrune::test::pumpEvents();
    kestrune::test::saveScreenshot(dialog, "licenses_components");
    // Without EndModal, showLicenses would never return and the test would hang.
    dialog.EndModal(wxID_OK);
  });
  showLicenses(frame);
  EXPECT_TRUE(inspected);
  // Destroy on a top-level window is deferred, so pumpEvents gives the frame time to be deleted
  // before the test ends.
  frame->Destroy();
  kestrune::test::pumpEvents();
}

}  // namespace
}  // namespace kestrune
