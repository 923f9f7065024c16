// The program's main window: it owns the receiver, the waterfall history, the telnet server and
// the settings, runs the 15 ms main loop, and turns commands into actions. Its method bodies are
// split over files by concern; the logic of each concern lives in pure units beside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include "app_info/radio_frame.h"
#include "cairo_display/bandmap_label_options.h"
#include "cairo_display/bandmap_layout.h"
#include "cairo_display/signal_display.h"
#include "gl_waterfall/waterfall_canvas.h"
#include "main_logic/main_loop.h"
#include "main_logic/selection_state.h"
#include "main_logic/status_bar.h"
#include "main_logic/window_records.h"
#include "network/dovuzir_network.h"
#include "radio/n1mm_radio.h"
#include "receiver/receiver.h"
#include "settings/app_settings.h"
#include "settings/settings_location.h"
#include "tci/tci_capture.h"
#include "tci/tci_spot_client.h"
#include "wx_main/chart.h"
#include "wx_main/input_level_meter.h"
#include "wx_main/managed_frame.h"

namespace kestrune {

class MainWindow : public ManagedFrame {
 public:
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Start-up (main_window.cpp). Returns the catalogue key saying why settings.ini was set aside
  // unread, or null.
  const char* loadSettings();

  // Main loop (main_loop.cpp): one pass, called by the 15 ms timer.
  void tick();
  // The pass's queued tune: sent once no CAT request is held and the settings are closed.
  void sendQueuedQsy();

  // Receiver start and stop (receiver_control.cpp).
  void start();
  void stop();
  bool running() const;         // an input is open
  bool receiverActive() const;  // running, or a TCI connection is being set up

  // Commands (commands.cpp).
  void createMenu();
  void createToolbar();
  void fitToolBar();
  void perform(int id);
  void hideMenuBar();
  void updatePaneVisibility();
  void fitWindowHeight();

  // Status bar (status_bar.cpp).
  void status();
  // Shows a status field's whole text as the tip of the field under the pointer: a long failure
  // does not fit its field.
  void bindStatusTips();
  StatusSnapshot statusSnapshot() const;

  // Radio frequency model (frequency_model.cpp).
  int rfDirection() const;
  RadioHz rfOrigin() const;
  RadioFrame radioFrame() const;  // rfOrigin and rfDirection together
  ReceiverBand receiverCoverage() const;
  std::optional<std::pair<int, int>> decoderRange() const;
  void applyDecodeRange(std::optional<RadioHz> previousOrigin, bool reset);
  std::optional<int> pinnedOffset() const;
  bool updateVfoTarget();
  void setVfoFollow(bool on);
  void updateQsyControls();

  // Dial reads and tuning (dial_tuning.cpp).
  void request(RadioHz hz, bool quiet, bool silent);
  void sendQsy(RadioHz hz, wxWindow* parent);
  // Tunes as sendQsy does; the failure's text instead of a box.
  std::optional<std::wstring> tryTune(RadioHz hz);
  void qsy(RadioHz hz, wxWindow* parent);
  void readN1mmDial(SteadyTime now);

  // Applying settings (settings_apply.cpp).
  void setup();
  std::unordered_set<std::string> readMasterCalls(const CallsSettings& calls) const;
  void apply(const AppSettings& next);
  void callListsChanged();
  void releaseRadio(const RadioSettings& radio);

  // DOVUZIR/ commands (network_command.cpp).
  std::string networkCommand(const std::string& line);

  // Channel merge (channel_merge.cpp).
  void updateChannels(std::vector<Channel> next);

  // Selection, pin and transcript (selection.cpp).
  void select(std::uint64_t channelId, bool reveal);
  void pinFrequency(int offset, RadioHz rfHz, const Channel* channel);
  void clearFrequencyPin();
  void syncFrequencyPin();
  void updateTranscript(bool force);
  SelectionState selectionState() const;  // the selection members, for the units that read them
  RadioHz transcriptFrequency() const;
  void togglePin();
  void bindTranscriptHandlers();
  void transcriptQsy();

  // Waterfall view and mouse (waterfall_view.cpp).
  void updateView(int width, int height);
  void bindCanvasHandlers();
  BandmapLabelOptions labelOptions() const;

  // Tool windows (tool_windows.cpp).
  void updateCalls();
  void toggleTool(int id);
  void refreshScope();

  // Dialogs of other concerns (appearance_dialog.cpp, input_gain_dialog.cpp).
  void showWaterfallSettings();
  void showInputGain();

  // Bandmap header row (bandmap_header.cpp).
  void createBandmapToolbar(wxPanel* panel, wxSizer* sizer);
  void showLabelMenu(wxToolBar& toolbar);

  // The window's state; tests and the other concerns read it.
  Receiver receiver;
  std::unique_ptr<TciCapture> pendingTci;
  SignalDisplay display;
  AppSettings settings;
  DovuzirNetwork network;
  std::unordered_set<std::string> knownCalls;
  std::map<std::string, LoggerStatus> loggerStatus;
  WaterfallSettings waterfall{50, 50, 50, true};
  int hzPerPixel = 8;
  bool viewUpdateQueued = false;
  std::wstring dataDir;
  std::wstring statusText;
  std::wstring tciSpotError;
  std::unique_ptr<TciSpotClient> tciSpotClient;
  SteadyTime tciSpotRetryAt;
  SettingsFile config;
  wxTimer timer;
  WaterfallCanvas* canvas = nullptr;
  Chart* scopeChart = nullptr;
  wxToolBar* toolBar = nullptr;
  int labelledToolBarWidth = 0;  // the width the main tool bar needs with its labels shown
  std::unique_ptr<wxMenuBar> hiddenMenuBar;
  wxButton* readDialButton = nullptr;
  InputLevelMeter* meter = nullptr;
  int inputGainDb = 0;
  wxBitmap startBitmap;
  wxBitmap stopBitmap;
  bool stopBitmapShown = false;
  wxFrame* scopeFrame = nullptr;
  wxFrame* callsFrame = nullptr;
  wxListCtrl* callsList = nullptr;
  std::vector<CallsignPresence> presence;
  std::map<std::uint64_t, std::map<std::string, std::uint64_t>> spotted;
  std::uint64_t presenceSequence = 0;
  std::uint64_t spottedGeneration = 0;
  wxButton* callsQsyButton = nullptr;
  wxPanel* transcriptPane = nullptr;
  wxPanel* bandmapHeader = nullptr;
  wxStaticText* rulerCaption = nullptr;
  wxStaticText* transcriptHeader = nullptr;
  wxButton* pinButton = nullptr;
  wxToggleButton* followVfoButton = nullptr;
  bool vfoFollow = false;
  wxButton* qsyButton = nullptr;
  wxTextCtrl* transcriptText = nullptr;
  bool showBandmap = true;
  bool showSpectrogram = true;
  bool showTranscript = true;
  bool alwaysOnTop = false;
  bool blind = false;
  bool viewPlaced = false;
  bool selectionLive = false;
  BandmapLayout layout{10, 10, 10, 10, FrequencyView{26, 26, 200, 8}, 0};
  std::optional<int> layoutPin;
  ReceiverBand layoutBand = audioReceiverBand;
  int bandmapMinWidth = 155;
  BandmapLabelMode labelMode = BandmapLabelMode::VerifiedCalls;
  bool filterLabels = true;
  bool show599 = false;
  int dragY = 0;
  bool dragging = false;
  int dragButton = 0;
  int wheelRotation = 0;
  std::vector<Channel> channels;
  std::optional<Channel> selected;
  Channel transcript;
  std::optional<std::uint64_t> selectionGeneration;
  std::optional<FrequencyPin> pin;
  RadioHz selectionRf = 0;
  std::vector<CallsignSpan> shownSpans;
  std::future<RadioHz> catRequest;
  std::unique_ptr<N1mmRadio> n1mm;
  SteadyTime nextN1mmRead;
  std::wstring n1mmStatus;
  int qsyGeneration = 0;
  RadioHz qsyHz = 0;
  bool qsyPending = false;
  RadioHz dialHz = 0;
  RadioHz tciCenterHz = 0;
  RadioHz tciDialHz = 0;
  CaptureSpectrum captureSpectrum;
  std::uint64_t tciRevision = 0;
  int requestGeneration = 0;
  int radioGeneration = 0;
  bool settingsOpen = false;
  bool requestQuiet = false;
  bool requestSilent = false;
  bool catError = false;
  SteadyTime nextChannelUpdate;
  SteadyTime nextScopeRefresh;
  ScopeRow shownScopeRow{};  // the newest band-scope row, filtered as the Band Scope shows it
  SteadyTime nextDialRead;

  // A CAT request was started and its result is not collected yet.
  bool catInFlight() const;
  TciCapture* tciCapture() const;

  // Boxes raised by the main loop, shown one at a time after its passes.
  DeferredReports tickReports;

 private:
  void receiverBlock(SteadyTime now);
  void radioBlock(SteadyTime now);
  void receiverFailed(const std::exception& error);
  void viewCheck();
  void collectCatResult(SteadyTime now);
  void serviceTciSpots(SteadyTime now);
  void updateMeter();
  void scheduleTickReports();
  void showTickReports();
  void commonTail();
  void showAbout();
  void tune();
  void chooseLanguage(const std::string& code);
  void onCharHook(wxKeyEvent& event);
  void placeMeter();
  // Waterfall mouse (waterfall_view.cpp).
  void canvasLeftDown(wxMouseEvent& event);
  void viewAfterPan();
  void selectNearest(int y);
  void selectClicked(std::uint64_t id);
  void startDrag(int button, int y);
  // Tool windows (tool_windows.cpp).
  void paintBandScopeChart(cairo_t* cr, int width, int height, CanvasColors colors);
  void bandScopeClick(wxMouseEvent& event);
  void callActivated(wxListEvent& event);
  std::optional<ReceiverBand> scopeView() const;
};

}  // namespace kestrune
