// The controls of the settings dialog's pages and the lists kept beside them, as the page
// builders make them. Controls of rows that a page makes only under a condition are null when
// the row was not made.
#pragma once

#include <vector>

#include "settings/app_settings.h"
#include "settings_ui/audio_lists.h"
#include "settings_ui/page.h"
#include "settings_ui/settings_draft.h"

// Plain structs of control pointers, one per notebook page, that tie the dialog's page builders to
// its handlers and to readDraft. Each build function makes one page's rows from the part of the
// current settings that page shows and returns its struct. SettingsWindow keeps the structs for
// the dialog's whole life. Its row handlers switch the pointed-to controls, and on OK readDraft
// turns all seven structs into one draft. Only AudioControls gives its pointers defaults, so the
// window value-initialises the other structs to make every pointer start out null.
class wxButton;
class wxCheckBox;
class wxChoice;
class wxFilePickerCtrl;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace kestrune {

// repeaterRow is a whole window, not a single control, so updateRadioRows can show and hide it
// together with the repeater host, port and listener rows under one flag.
struct RadioControls {
  wxChoice* mode;
  wxSpinCtrl* pitch;
  wxSpinCtrl* filterBandwidth;
  wxChoice* sideband;
  wxTextCtrl* center;
  wxTextCtrl* tciHost;
  wxSpinCtrl* tciPort;
  wxChoice* tciReceiver;
  wxChoice* tciAudioRate;
  wxChoice* tciIqRate;
  wxWindow* repeaterRow;
  wxFilePickerCtrl* dllPicker;
  wxButton* autoDetect;
  wxTextCtrl* repeaterHost;
  wxSpinCtrl* repeaterPort;
  wxSpinCtrl* repeaterListener;
  wxStaticText* centerNote;
  wxStaticText* sdrConsoleNote;
};

// Each list beside a choice maps an entry position to a value; for example, selection 2 of
// sampleRate stands for rateValues[2]. updateSampleRates refills rateValues and the choice's
// entries together so that the two stay the same length. The choice pointers may stay null, and
// bindHandlers checks captureFrom before binding.
struct AudioControls {
  SourceList sources;
  DeviceList inputs;
  DeviceList playbacks;
  DeviceList applications;
  std::vector<int> rateValues;

  wxChoice* captureFrom = nullptr;
  wxChoice* inputDevice = nullptr;
  wxChoice* playbackDevice = nullptr;
  wxChoice* playbackApplication = nullptr;
  wxChoice* sampleRate = nullptr;
  wxStaticText* audioNote = nullptr;
  wxStaticText* inputNote = nullptr;
  wxStaticText* playbackNote = nullptr;
  wxStaticText* applicationNote = nullptr;
};

// The backend choice's entry position is cast straight to RadioBackend by updateCatRows and
// onBackendChanged, so its entries must stay in the enum's order.
struct CatControls {
  wxChoice* backend;
  wxTextCtrl* host;
  wxSpinCtrl* port;
  wxChoice* omniRig;
  wxSpinCtrl* n1mmPort;
  wxChoice* n1mmRadio;
  wxButton* test;
  wxStaticText* n1mmNote;
  wxStaticText* sdrConsoleNote;
  wxStaticText* tciNote;
};

struct MiscControls {
  wxChoice* decoderLimit;
  wxSpinCtrl* maxDecoders;
  wxCheckBox* cwOnly;
  wxChoice* region;
  wxCheckBox* disableAnimation;
};

struct OperatorControls {
  wxTextCtrl* callsign;
  wxTextCtrl* name;
  wxTextCtrl* qth;
  wxTextCtrl* grid;
};

// Every checkbox except cqOnly reruns updateNetworkControls when it changes, and that pass enables
// or disables the text and spin rows beneath it.
struct NetworkControls {
  wxCheckBox* telnet;
  wxTextCtrl* bindAddress;
  wxSpinCtrl* port;
  wxCheckBox* requirePassword;
  wxTextCtrl* password;
  wxCheckBox* commands;
  wxCheckBox* restrictUser;
  wxTextCtrl* commandUser;
  wxCheckBox* tciSpots;
  wxCheckBox* tciSpotUseReceiver;
  wxTextCtrl* spotHost;
  wxSpinCtrl* spotPort;
  wxButton* spotTest;
  wxCheckBox* cqOnly;
  wxCheckBox* spectrum;
  wxTextCtrl* spectrumName;
  wxTextCtrl* destination;
  wxSpinCtrl* destinationPort;
};

struct CallsControls {
  wxChoice* validation;
  wxFilePickerCtrl* masterFile;
  wxStaticText* scpStatus;
  wxButton* scpUpdate;
  wxChoice* colorBy;
  wxSpinCtrl* holdSeconds;
};

// Page builders, one per page, in notebook order. The Audio page lists the devices through
// `devices`, catching every failure of a list.
RadioControls buildRadioPage(Page& page, const AppSettings& current);
// This is the only builder that is given device sources; it lists the inputs, playbacks and
// applications through `devices` when the page is made.
AudioControls buildAudioPage(Page& page, const AppSettings& current,
                             const AudioDeviceSources& devices);
CatControls buildCatPage(Page& page, const RadioSettings& radio);
MiscControls buildMiscPage(Page& page, const MiscSettings& misc);
OperatorControls buildOperatorPage(Page& page, const OperatorSettings& station);
NetworkControls buildNetworkPage(Page& page, const NetworkSettings& network);
CallsControls buildCallsPage(Page& page, const CallsSettings& calls);

// What the controls hold now.
SettingsDraft readDraft(const RadioControls& radio, const AudioControls& audio,
                        const CatControls& cat, const MiscControls& misc,
                        const OperatorControls& station, const NetworkControls& network,
                        const CallsControls& calls);
// Reads the CAT page alone, so the CAT page's Test button can try the shown CAT settings without
// touching the other pages' rows.
CatDraft readCatDraft(const CatControls& cat);
// Reads only the spotHost and spotPort boxes; onSpotTest uses the Radio page's TCI rows instead
// when "Use receiver's TCI connection" is ticked.
SpotEndpointDraft readSpotEndpointDraft(const NetworkControls& network);

}  // namespace kestrune
