/*
 * Builds the main window at start-up and starts its 15 ms timer. Settings are read first, because
 * the interface language, input gain and waterfall look come from them. The panel stacks the
 * bandmap header, the waterfall canvas (the only part that stretches), and the transcript pane
 * with its header buttons and read-only text. A five-field status bar follows, with the input
 * level meter laid over its last field. Each start-up step that fails writes statusText, so the
 * last failing step is the one status() shows.
 */
#include "wx_main/main_window.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include "app_version.h"
#include "main_logic/waterfall_view.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "settings_ui/window_transitions.h"
#include "ui_text/exception_message.h"
#include "ui_text/translated.h"
#include "wx_main/input_gain_dialog.h"
#include "wx_main/interface_language.h"
#include "wx_main/main_frame_size.h"
#include "wx_main/window_settings_keys.h"

namespace kestrune {
namespace {

constexpr int frameWidth = 900;
constexpr int frameHeight = 590;
constexpr int canvasMinimumHeight = 36;
constexpr int transcriptFontPoints = 11;
constexpr int buttonGap = 6;
constexpr int paneBorder = 10;
constexpr int statusFields = 5;
constexpr int meterField = 4;
constexpr int timerPeriodMs = 15;
constexpr int highestHzPerPixel = 10000;

// The transcript shows whole lines (without a frame, its text area is the whole control): at least
// two lines and 8 DIP besides, so its scroll bar has room, rounded up to a whole number of lines.
int transcriptTextHeight(int lineHeight, int margin) {
  // Worked example: lineHeight 17 and margin 8 give least 42; (42 + 16) / 17 = 3 lines, so the
  // result is 51.
  const int least = 2 * lineHeight + margin;
  return (least + lineHeight - 1) / lineHeight * lineHeight;
}

// Returns the fallback when the key is absent or when the stored long lies outside int's range, so
// a huge stored number never wraps on the cast.
int readInt(const wxConfigBase& config, const wxString& key, int fallback) {
  long value = fallback;
  if (!config.Read(key, &value)) return fallback;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return fallback;
  }
  return static_cast<int>(value);
}

}  // namespace

MainWindow::MainWindow()
    : ManagedFrame(nullptr, "Kestrune", wxSize(frameWidth, frameHeight)), timer(this) {
  SetMinSize(wxSize(minimumFrameWidth, -1));
  // Must come first: installTranslations reads settings.misc.language, and the receiver gain and
  // display setup below use values loadSettings filled in.
  const char* settingsSetAside = loadSettings();
  const auto missingCatalogue = installTranslations(settings.misc.language);
  SetTitle(_("Kestrune") + " " + wxString::FromUTF8(appVersion));
  receiver.setInputGainDb(inputGainDb);
  display.configure(waterfall);

  createMenu();

  auto* mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainPanel->SetSizer(mainSizer);

  createToolbar();
  createBandmapToolbar(mainPanel, mainSizer);

  // The overlay is repainted from the window's current members on every paint, so changing layout,
  // channels, pin or selection only needs a refresh of the canvas.
  canvas = new WaterfallCanvas(mainPanel, display, [this](cairo_t* cr, CanvasColors colors) {
    display.paintOverlay(cr, layout, layoutBand, channels,
                         highlightedChannel(pin, selected, selectionLive), running(),
                         labelOptions(), colors);
  });
  canvas->SetMinSize(wxSize(-1, FromDIP(canvasMinimumHeight)));
  canvas->SetToolTip(
      _("Click the left scroll indicator to jump to a frequency. Right-drag, drag the ruler, or "
        "scroll to pan. Click a signal to open its transcript, or Shift-click to pin a "
        "frequency."));
  mainSizer->Add(canvas, 1, wxEXPAND);
  bindCanvasHandlers();

  transcriptPane = new wxPanel(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* paneSizer = new wxBoxSizer(wxVERTICAL);
  transcriptPane->SetSizer(paneSizer);
  auto* header = new wxBoxSizer(wxHORIZONTAL);
  transcriptHeader = new wxStaticText(transcriptPane, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
  // The header gives way to its buttons, cut at its end; its tip holds the whole text. A new
  // label would otherwise make its whole width the header's minimum again.
  transcriptHeader->SetMinSize(wxSize(0, -1));
  header->Add(transcriptHeader, 1, wxALIGN_CENTER_VERTICAL);
  pinButton = new wxButton(transcriptPane, wxID_ANY, _("Pin frequency"));
  pinButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { togglePin(); });
  header->Add(pinButton, 0, wxLEFT, buttonGap);
  followVfoButton = new wxToggleButton(transcriptPane, wxID_ANY, _("Follow VFO"));
  followVfoButton->SetToolTip(_("Follow the radio's VFO frequency in the transcript as you tune."));
  followVfoButton->Bind(wxEVT_TOGGLEBUTTON,
                        [this](wxCommandEvent& event) { setVfoFollow(event.IsChecked()); });
  header->Add(followVfoButton, 0, wxLEFT, buttonGap);
  qsyButton = new wxButton(transcriptPane, wxID_ANY, _("QSY"));
  qsyButton->SetToolTip(_("Tune the radio to the transcript frequency."));
  qsyButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { transcriptQsy(); });
  header->Add(qsyButton, 0, wxLEFT, buttonGap);
  paneSizer->Add(header, 0, wxEXPAND | wxBOTTOM, 4);
  transcriptText =
      new wxTextCtrl(transcriptPane, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                     wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxBORDER_NONE);
  transcriptText->SetFont(wxFont(wxFontInfo(transcriptFontPoints).Family(wxFONTFAMILY_TELETYPE)));
  // The minimum height is taken from the monospaced font just set, so it is a whole number of
  // transcript lines.
  transcriptText->SetMinSize(wxSize(
      -1, transcriptTextHeight(transcriptText->GetCharHeight(), transcriptText->FromDIP(8))));
  transcriptText->SetToolTip(
      _("Live decoded text for the selected signal. Focus this text to hold a readable "
        "snapshot."));
  bindTranscriptHandlers();
  paneSizer->Add(transcriptText, 1, wxEXPAND);
  mainSizer->Add(transcriptPane, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, paneBorder);

  auto* frameSizer = new wxBoxSizer(wxVERTICAL);
  frameSizer->Add(mainPanel, 1, wxEXPAND);
  SetSizer(frameSizer);

  // Fills the pin button label, the header and the text once. It dereferences pinButton,
  // transcriptHeader and transcriptText, so it must run after all three are created.
  updateTranscript(true);

  // Without the toolkit's own tips, which it shows on no field here: the window sets them.
  wxStatusBar* bar = CreateStatusBar(statusFields, wxSTB_DEFAULT_STYLE & ~wxSTB_SHOW_TIPS);
  // Field 2 takes the width left over (-1). The others are fixed in DIP; field 4, at 148 DIP, is
  // the one the meter covers.
  const int widths[statusFields] = {FromDIP(140), FromDIP(120), -1, FromDIP(110), FromDIP(148)};
  bar->SetStatusWidths(statusFields, widths);

  meter = new InputLevelMeter(bar);
  meter->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { showInputGain(); });
  bar->Bind(wxEVT_SIZE, [this, bar](wxSizeEvent& event) {
    event.Skip();
    // Deferred so the meter is placed after the bar has handled the resize and its field
    // rectangles hold the new size; Skip keeps the bar's own handling.
    bar->CallAfter([this] { placeMeter(); });
  });
  // Placed once here as well, since the meter should not wait for a size event to get its field.
  placeMeter();
  bindStatusTips();

  setWindowTransitions(*this, settings.misc.disableAnimation);

  if (missingCatalogue) statusText = translatedText(*missingCatalogue).ToStdWstring();
  // Runs after the catalogue message, so a set-aside settings file replaces that message.
  if (settingsSetAside != nullptr) statusText = translated(settingsSetAside).ToStdWstring();
  try {
    knownCalls = readMasterCalls(settings.calls);
  } catch (const std::exception& error) {
    // On a read failure the call list is left empty rather than partly filled.
    knownCalls.clear();
    statusText = exceptionMessage(error).ToStdWstring();
  }
  try {
    network.configure(settings.network, settings.station);
  } catch (const std::exception& error) {
    statusText = exceptionMessage(error).ToStdWstring();
  }
  status();

  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { tick(); }, timer.GetId());
  timer.Start(timerPeriodMs);
  Show();
}

// Does nothing when the bar or meter does not exist yet, or when the field rectangle cannot be
// had.
void MainWindow::placeMeter() {
  wxStatusBar* bar = GetStatusBar();
  wxRect field;
  if (bar != nullptr && meter != nullptr && bar->GetFieldRect(meterField, field)) {
    meter->SetSize(field);
  }
}

// Each stored number is range-checked by readInt and then clamped. For example, a stored Hz per
// pixel of 0 becomes 1 and 20000 becomes 10000, while brightness, contrast and gamma stay within 0
// to 100.
const char* MainWindow::loadSettings() {
  const std::filesystem::path folder = dataFolder();
  dataDir = wxString::FromUTF8(folder.string()).ToStdWstring();
  OpenedSettingsFile opened = openSettingsFile(folder);
  config = std::move(opened.config);
  settings = readAppSettings(*config);
  inputGainDb = std::clamp(readInt(*config, WindowSettingsKey::inputGainDb, 0), lowestInputGainDb,
                           highestInputGainDb);
  waterfall.brightness =
      std::clamp(readInt(*config, WindowSettingsKey::waterfallBrightness, 50), 0, 100);
  waterfall.contrast =
      std::clamp(readInt(*config, WindowSettingsKey::waterfallContrast, 50), 0, 100);
  waterfall.gamma = std::clamp(readInt(*config, WindowSettingsKey::waterfallGamma, 50), 0, 100);
  bool color = true;
  // A missing colour key reads as true, matching the waterfall's default.
  config->Read(WindowSettingsKey::waterfallColor, &color, true);
  waterfall.color = color;
  hzPerPixel =
      std::clamp(readInt(*config, WindowSettingsKey::waterfallHzPerPixel, 8), 1, highestHzPerPixel);
  // The catalogue key or null that the constructor turns into status text.
  return opened.setAside;
}

MainWindow::~MainWindow() {
  // Stopped first so no tick runs on a window being torn down.
  timer.Stop();
  // The transcript's kill-focus handler calls updateTranscript, so its events are disabled before
  // children go away.
  if (transcriptText != nullptr) transcriptText->SetEvtHandlerEnabled(false);
}

}  // namespace kestrune
