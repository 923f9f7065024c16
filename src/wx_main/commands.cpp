/*
 * Builds the menu bar and toolbar from the command spec tables and sends every menu, tool and Read
 * dial id through perform. perform runs the command, turns any exception into a warning box, and
 * for most commands ends in commonTail to refresh the status, view and scope. The file also hides
 * the menu bar behind Alt or F10, keeping its shortcuts as accelerators. It switches the toolbar
 * between labelled and icon-only forms as its width changes, and shows or hides panes while
 * refitting the window's height limits to them.
 */
#include <stdexcept>
#include <string>

#include <wx/accel.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "app_info/catalogue_key.h"
#include "app_version.h"
#include "project_links.h"
#include "main_logic/commands_table.h"
#include "main_logic/commands_tune_text.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "settings_ui/window_transitions.h"
#include "ui_text/exception_message.h"
#include "ui_text/translated.h"
#include "wx_main/application_icon.h"
#include "wx_main/licenses_dialog.h"
#include "wx_main/main_frame_size.h"
#include "wx_main/main_window.h"
#include "wx_main/tool_bitmap.h"

namespace kestrune {
namespace {

constexpr int aboutBorder = 12;
constexpr long toolBarStyle = wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT;
constexpr int readDialButtonWidth = 116;
// Extra pixels allowed past the band's canvas rows when capping the window height.
constexpr int canvasHeightSlack = 11;

// Recurses for submenus; the returned menu is owned by whatever it is appended to.
wxMenu* buildMenu(std::span<const MenuItemSpec> items) {
  auto* menu = new wxMenu;
  for (const MenuItemSpec& item : items) {
    switch (item.kind) {
      case MenuItemKind::Separator:
        menu->AppendSeparator();
        break;
      case MenuItemKind::Submenu:
        menu->AppendSubMenu(buildMenu(item.submenu), translated(item.label));
        break;
      case MenuItemKind::Check:
        menu->AppendCheckItem(item.id, translated(item.label), translated(item.help));
        break;
      case MenuItemKind::Radio:
        menu->AppendRadioItem(item.id, translated(item.label), translated(item.help));
        break;
      case MenuItemKind::Normal:
        menu->Append(item.id, translated(item.label), translated(item.help));
        break;
    }
  }
  return menu;
}

void openAddress(const char* address, const char* failure) {
  bool opened = false;
  {
    // The failure is reported once, in the command's own words; the toolkit's log would add a
    // second, untranslated box.
    const wxLogNull quiet;
    // wxLogNull covers the launch alone, so later errors still reach the log.
    opened = wxLaunchDefaultBrowser(wxString::FromUTF8(address));
  }
  // The message reaches perform's catch and is shown there as a warning.
  if (!opened) throw std::runtime_error(failure);
}

}  // namespace

void MainWindow::createMenu() {
  auto* bar = new wxMenuBar;
  for (const MenuSpec& menu : menuBarSpec())
    bar->Append(buildMenu(menu.items), translated(menu.title));
  SetMenuBar(bar);
  // Every menu command, including the accelerators set by hideMenuBar, is dispatched by id through
  // perform.
  Bind(wxEVT_MENU, [this](wxCommandEvent& event) { perform(event.GetId()); });
  Bind(wxEVT_CHAR_HOOK, &MainWindow::onCharHook, this);
}

void MainWindow::createToolbar() {
  toolBar = CreateToolBar(toolBarStyle);
  toolBar->SetToolBitmapSize(wxSize(toolBitmapSize, toolBitmapSize));
  // Both the start and stop bitmaps are built once here; the tool starts with the start one.
  startBitmap = toolBitmap(CommandId::StartStop, false);
  stopBitmap = toolBitmap(CommandId::StartStop, true);
  for (const ToolSpec& tool : mainToolSpec()) {
    const wxBitmap bitmap =
        tool.id == CommandId::StartStop ? startBitmap : toolBitmap(tool.id, false);
    toolBar->AddTool(tool.id, translated(tool.label), bitmap, wxNullBitmap,
                     tool.kind == ToolKind::Check ? wxITEM_CHECK : wxITEM_NORMAL);
  }
  toolBar->AddStretchableSpace();
  readDialButton = new wxButton(toolBar, CommandId::ReadDial, translated(readDialLabel),
                                wxDefaultPosition, wxSize(readDialButtonWidth, -1));
  toolBar->AddControl(readDialButton, wxEmptyString);
  readDialButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { perform(CommandId::ReadDial); });
  toolBar->Realize();
  // Measured after Realize while labels are on; below this width fitToolBar drops the labels.
  labelledToolBarWidth = toolBar->GetBestSize().GetWidth();
  // Changing the style while the bar is being laid out would lay it out again inside that.
  toolBar->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    // Deferred so fitToolBar runs after the layout that sent this size event.
    CallAfter([this] { fitToolBar(); });
  });
  SetIcons(applicationIcons());
}

// The bar hides what does not fit, and the Read dial button then has no place to go: narrower
// than the labels need, the tools show their icons alone and tell their labels as tips.
void MainWindow::fitToolBar() {
  const bool labelled = toolBar->GetSize().GetWidth() >= labelledToolBarWidth;
  // Repeated size events do nothing until the width crosses labelledToolBarWidth.
  if (labelled == toolBar->HasFlag(wxTB_TEXT)) return;
  toolBar->SetWindowStyleFlag(labelled ? toolBarStyle : toolBarStyle & ~wxTB_TEXT);
  for (const ToolSpec& tool : mainToolSpec()) {
    // Tips are needed only when labels are hidden, so labelled tools get empty ones.
    toolBar->SetToolShortHelp(tool.id, labelled ? wxString() : translated(tool.label));
  }
}

void MainWindow::perform(int id) {
  try {
    switch (id) {
      case CommandId::Exit:
        // Exit, the two tool toggles and unknown ids return without the common tail.
        Close(false);
        return;
      case CommandId::About:
        showAbout();
        break;
      case CommandId::StartStop:
        if (receiverActive()) {
          // Stopping merges an empty list, so the channels and their rows are cleared.
          stop();
          updateChannels({});
        } else {
          start();
        }
        break;
      case CommandId::BandScope:
      case CommandId::Callsigns:
        toggleTool(id);
        return;
      case CommandId::BlindMode:
        // The receiver gets the value before the toggle, so its argument is always the opposite of
        // the new blind.
        receiver.setDecoding(blind);
        blind = !blind;
        updateChannels({});
        break;
      case CommandId::WaterfallDialog:
        showWaterfallSettings();
        break;
      case CommandId::SettingsDialog:
        // The settings dialog opens only when it is not already open and no non-quiet CAT request
        // is running.
        if (!settingsOpen && !(catInFlight() && !requestQuiet)) setup();
        break;
      case CommandId::ReadDial:
        // A frequency of 0 asks for a dial read rather than a tune.
        request(0, false, false);
        break;
      case CommandId::TuneAt:
        tune();
        break;
      case CommandId::ResetSession:
        // The receiver, display and rows are cleared before the empty merge, and the selection is
        // dropped last.
        receiver.reset();
        display.clear();
        presence.clear();
        updateCalls();
        updateChannels({});
        select(0, false);
        break;
      case CommandId::CloseTranscript:
        if (vfoFollow) setVfoFollow(false);
        select(0, false);
        showTranscript = false;
        updatePaneVisibility();
        break;
      case CommandId::ViewBandmap:
        showBandmap = !showBandmap;
        updatePaneVisibility();
        break;
      case CommandId::ViewSpectrogram:
        showSpectrogram = !showSpectrogram;
        updatePaneVisibility();
        break;
      case CommandId::ViewTranscript:
        showTranscript = !showTranscript;
        updatePaneVisibility();
        break;
      case CommandId::ViewToolbar:
        // SendSizeEvent makes the frame lay out again around the shown or hidden bar.
        toolBar->Show(!toolBar->IsShown());
        SendSizeEvent();
        break;
      case CommandId::ViewMenuBar:
        hideMenuBar();
        break;
      case CommandId::AlwaysOnTop:
        alwaysOnTop = !alwaysOnTop;
        // wxSTAY_ON_TOP is added or removed while the other style bits are kept.
        SetWindowStyleFlag(alwaysOnTop ? GetWindowStyleFlag() | wxSTAY_ON_TOP
                                       : GetWindowStyleFlag() & ~wxSTAY_ON_TOP);
        break;
      case CommandId::DataFolder:
        wxLaunchDefaultApplication(wxString(dataDir));
        break;
      case CommandId::EmailAuthor:
        openAddress(authorMailUrl, wxTRANSLATE("Could not open the default email application."));
        break;
      case CommandId::Website:
        openAddress(websiteUrl, wxTRANSLATE("Could not open the Kestrune website."));
        break;
      case CommandId::SourceCode:
        openAddress(sourceUrl, wxTRANSLATE("Could not open the Kestrune source code page."));
        break;
      case CommandId::Licenses:
        showLicenses(this);
        break;
      case CommandId::DeleteAllLabels:
        receiver.resetDecoders();
        presence.clear();
        updateCalls();
        updateChannels({});
        break;
      case CommandId::LanguageSystem:
      case CommandId::LanguageEnglish:
      case CommandId::LanguageChinese:
        // The three language ids are expected to have codes; the optional is dereferenced without
        // a check.
        chooseLanguage(std::string(*languageCode(id)));
        break;
      default:
        return;
    }
  } catch (const std::exception& error) {
    // Any failing command, including the failures thrown by openAddress and chooseLanguage, is
    // shown here, and the common tail still runs.
    wxMessageBox(exceptionMessage(error), _("Kestrune"), wxOK | wxICON_WARNING, this);
  }
  commonTail();
}

void MainWindow::commonTail() {
  status();
  const wxSize size = canvas->GetClientSize();
  // The view is rebuilt at the canvas's current client size.
  updateView(size.GetWidth(), size.GetHeight());
  refreshScope();
}

void MainWindow::showAbout() {
  wxDialog dialog(this, wxID_ANY, _("About Kestrune"));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  const wxString text = _("Kestrune") + " " + wxString::FromUTF8(appVersion) + "\n\n" +
                        _("Decodes every Morse (CW) signal in a slice of a band at once.") +
                        "\n\n" + wxString::FromUTF8(copyrightLine) + "\n" +
                        wxString::FromUTF8(websiteUrl);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, text), 0, wxALL, dialog.FromDIP(aboutBorder));
  sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             dialog.FromDIP(aboutBorder));
  dialog.SetSizerAndFit(sizer);
  dialog.Centre(wxBOTH);
  dialog.ShowModal();
}

void MainWindow::tune() {
  RadioHz initial = 0;
  // In TCI modes the entry starts from the capture's dial; without a capture nothing opens.
  if (tciMode(settings.mode)) {
    const TciCapture* tci = tciCapture();
    if (tci == nullptr) return;
    initial = tci->dialFrequency();
  } else {
    if (catInFlight()) return;
    // N1MM is read-only and a running CAT request blocks tuning; with no backend chosen, the
    // settings dialog opens instead.
    if (settings.radio.backend == RadioBackend::N1mmUdp) return;
    if (settings.radio.backend == RadioBackend::None) {
      setup();
      return;
    }
    initial = dialHz;
  }
  wxTextEntryDialog dialog(this, _("Dial frequency (Hz)"), _("Tune Receiver"),
                           tuneEntryText(initial), wxOK | wxCANCEL | wxCENTRE);
  setWindowTransitions(dialog, settings.misc.disableAnimation);
  const wxString hint = _("Enter the target radio frequency in hertz, from 1 Hz to 100 GHz.");
  dialog.SetToolTip(hint);
  for (wxWindow* child : dialog.GetChildren()) {
    if (auto* entry = dynamic_cast<wxTextCtrl*>(child)) entry->SetToolTip(hint);
  }
  if (wxWindow* ok = dialog.FindWindow(wxID_OK))
    ok->SetToolTip(_("Send this frequency to the radio."));
  if (wxWindow* cancel = dialog.FindWindow(wxID_CANCEL)) {
    cancel->SetToolTip(_("Close without tuning the radio."));
  }
  if (dialog.ShowModal() != wxID_OK) return;
  // qsy routes the parsed value and drops it when it is not a valid tune frequency.
  qsy(tuneFrequency(dialog.GetValue()), this);
}

void MainWindow::chooseLanguage(const std::string& code) {
  if (code == settings.misc.language) return;
  const std::string previous = settings.misc.language;
  settings.misc.language = code;
  // The new code goes into the config before the file is saved.
  writeAppSettings(*config, settings);
  try {
    saveSettingsFile(*config, N_("Could not save the language preference."));
  } catch (const std::exception&) {
    // On a failed save, both the setting and the config are put back before rethrowing to perform.
    settings.misc.language = previous;
    writeAppSettings(*config, settings);
    throw;
  }
  // The language takes effect only after a restart; this line just tells the user so.
  statusText = _("Language saved. Restart Kestrune to apply it.").ToStdWstring();
}

void MainWindow::hideMenuBar() {
  wxMenuBar* bar = GetMenuBar();
  if (bar == nullptr) return;
  wxMessageDialog ask(this,
                      _("After hiding the menu bar, press Alt or F10 in the main window to show "
                        "it again."),
                      _("Hide Menu Bar"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
  ask.SetYesNoLabels(_("Hide Menu Bar"), _("Keep Menu Bar"));
  if (ask.ShowModal() != wxID_YES) return;
  std::vector<wxAcceleratorEntry> entries;
  // Shortcuts of the listed commands are kept as accelerators, because they would stop working
  // without a menu bar.
  for (const int id : hiddenMenuBarCommands) {
    const wxMenuItem* item = bar->FindItem(id);
    if (item == nullptr) continue;
    // GetAccel returns a new entry that the caller owns, hence the unique_ptr.
    if (std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel()); accel) {
      entries.emplace_back(accel->GetFlags(), accel->GetKeyCode(), id);
    }
  }
  // Detaching does not delete the bar; hiddenMenuBar owns it until it is shown again.
  SetMenuBar(nullptr);
  hiddenMenuBar.reset(bar);
  if (!entries.empty()) {
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
  }
  SendSizeEvent();
}

void MainWindow::onCharHook(wxKeyEvent& event) {
  // Skipped first so that every key still goes on to normal handling.
  event.Skip();
  if (!hiddenMenuBar) return;
  const int modifiers = event.GetModifiers();
  if ((modifiers & (wxMOD_CONTROL | wxMOD_SHIFT | wxMOD_META)) != 0) return;
  const int key = event.GetKeyCode();
  const bool alt = key == WXK_ALT;
  // F10 counts only without Alt, and Alt counts only without Ctrl, Shift or Meta.
  const bool f10 = key == WXK_F10 && (modifiers & wxMOD_ALT) == 0;
  if (!alt && !f10) return;
  // Ownership goes back to the frame, and the accelerators set in hideMenuBar are removed.
  SetMenuBar(hiddenMenuBar.release());
  SetAcceleratorTable(wxNullAcceleratorTable);
  SendSizeEvent();
  status();
}

void MainWindow::updatePaneVisibility() {
  wxSizer* sizer = canvas->GetContainingSizer();
  const bool waterfallShown = showBandmap || showSpectrogram;
  // With both the bandmap and the spectrogram hidden, the transcript is forced visible and given
  // proportion 1 to fill the space.
  if (!waterfallShown) showTranscript = true;
  if (wxSizerItem* item = sizer->GetItem(transcriptPane)) {
    item->SetProportion(waterfallShown ? 0 : 1);
  }
  if (rulerCaption != nullptr) rulerCaption->Show(showSpectrogram);
  if (bandmapHeader != nullptr) bandmapHeader->Show(showBandmap);
  sizer->Show(canvas, waterfallShown);
  sizer->Show(transcriptPane, showTranscript);
  canvas->GetParent()->Layout();
  // A minimised window's height is not refitted.
  if (IsIconized()) return;
  fitWindowHeight();
}

void MainWindow::fitWindowHeight() {
  wxSizer* sizer = canvas->GetContainingSizer();
  // The frame decorations (frame height minus client height) plus the sizer's minimum height.
  const int minimumHeight =
      GetSize().GetHeight() - GetClientSize().GetHeight() + sizer->CalcMin().GetHeight();
  // In SdrConsole mode the coverage is unknown while not running or without a sample rate, and the
  // height then stays uncapped (-1).
  const bool coverageKnown = !(settings.mode == ReceiverMode::SdrConsole &&
                               (!running() || captureSpectrum.sampleRate <= 0));
  int maximumHeight = -1;
  if (canvas->IsShown() && coverageKnown) {
    // Ceiling division: a 48 050 Hz band at 100 Hz per pixel gives (100 + 48 050 − 1) / 100 = 481
    // rows.
    const int rows = (hzPerPixel + layoutBand.hi - layoutBand.lo - 1) / hzPerPixel;
    const int extra =
        std::max(0, rows + canvasHeightSlack - canvas->GetEffectiveMinSize().GetHeight());
    // The cap lets the canvas grow past its minimum height to one row per hzPerPixel of the band,
    // plus the slack.
    maximumHeight = minimumHeight + extra;
  }
  // Size hints are set again only when a limit changed.
  if (GetMinSize().GetHeight() != minimumHeight || GetMaxSize().GetHeight() != maximumHeight) {
    SetSizeHints(wxSize(minimumFrameWidth, minimumHeight), wxSize(-1, maximumHeight));
  }
  int height = std::max(GetSize().GetHeight(), minimumHeight);
  if (maximumHeight >= 0) height = std::min(height, maximumHeight);
  if (height == GetSize().GetHeight()) return;
  // A maximised window is restored first, then given the clamped height with its width kept.
  if (IsMaximized()) Maximize(false);
  SetSize(-1, -1, GetSize().GetWidth(), height, wxSIZE_USE_EXISTING);
}

}  // namespace kestrune
