/*
 * Reads every settings control into a SettingsDraft of plain values, taking selections, text,
 * numbers and check states as they stand, without validating them. Choices backed by value lists
 * go through selectedValue or DeviceList::valueAt, so a selection with no matching value becomes
 * empty instead of indexing past the list. The audio controls that the page may not create are
 * read only when their pointers are non-null.
 */
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "settings_ui/settings_controls.h"

namespace kestrune {
namespace {

// Returns the value beside the choice's selection, or nullopt for wxNOT_FOUND (-1) or a selection
// past the list; for example, selection 3 over three values gives nullopt.
template <class Value>
std::optional<Value> selectedValue(const std::vector<Value>& values, const wxChoice* choice) {
  const int selection = choice->GetSelection();
  if (selection < 0 || static_cast<std::size_t>(selection) >= values.size()) return std::nullopt;
  return values[static_cast<std::size_t>(selection)];
}

AudioDraft readAudioDraft(const AudioControls& c) {
  AudioDraft audio;
  // The input device choice is always created by buildAudioPage, so it is read without a null
  // check.
  audio.inputName = c.inputs.valueAt(c.inputDevice->GetSelection());
  // captureFrom exists only when at least two sources were offered; otherwise the source stays
  // unset.
  if (c.captureFrom != nullptr) audio.source = selectedValue(c.sources.values, c.captureFrom);
  if (c.playbackDevice != nullptr)
    audio.playbackId = c.playbacks.valueAt(c.playbackDevice->GetSelection());
  if (c.playbackApplication != nullptr) {
    audio.playbackApplication = c.applications.valueAt(c.playbackApplication->GetSelection());
  }
  // The sample-rate choice starts empty, so rateValues must line up with its entries for this
  // lookup to return the rate that is shown.
  audio.sampleRate = selectedValue(c.rateValues, c.sampleRate);
  return audio;
}

}  // namespace

// Keeps the raw selection indexes, including -1 for no selection, in the order in which CatDraft
// declares its fields.
CatDraft readCatDraft(const CatControls& c) {
  return CatDraft{c.backend->GetSelection(), c.host->GetValue(),     c.port->GetValue(),
                  c.omniRig->GetSelection(), c.n1mmPort->GetValue(), c.n1mmRadio->GetSelection()};
}

SpotEndpointDraft readSpotEndpointDraft(const NetworkControls& c) {
  return SpotEndpointDraft{c.spotHost->GetValue(), c.spotPort->GetValue()};
}

// Every control in these groups, except the optional audio ones, is dereferenced directly, so all
// of them must have been created before this call.
SettingsDraft readDraft(const RadioControls& radio, const AudioControls& audio,
                        const CatControls& cat, const MiscControls& misc,
                        const OperatorControls& station, const NetworkControls& network,
                        const CallsControls& calls) {
  SettingsDraft d;
  d.modeSelection = radio.mode->GetSelection();
  d.pitch = radio.pitch->GetValue();
  d.filterBandwidth = radio.filterBandwidth->GetValue();
  d.sidebandSelection = radio.sideband->GetSelection();
  d.centerText = radio.center->GetValue();
  d.tciHost = radio.tciHost->GetValue();
  d.tciPort = radio.tciPort->GetValue();
  d.tciReceiverSelection = radio.tciReceiver->GetSelection();
  d.tciAfRateSelection = radio.tciAudioRate->GetSelection();
  d.tciIqRateSelection = radio.tciIqRate->GetSelection();
  d.dllPath = radio.dllPicker->GetPath();
  d.repeaterHost = radio.repeaterHost->GetValue();
  d.repeaterPort = radio.repeaterPort->GetValue();
  d.repeaterListener = radio.repeaterListener->GetValue();

  d.audio = readAudioDraft(audio);
  d.cat = readCatDraft(cat);

  d.decoderLimitSelection = misc.decoderLimit->GetSelection();
  d.maxDecoders = misc.maxDecoders->GetValue();
  d.cwOnly = misc.cwOnly->GetValue();
  d.regionSelection = misc.region->GetSelection();
  d.disableAnimation = misc.disableAnimation->GetValue();

  d.callsign = station.callsign->GetValue();
  d.name = station.name->GetValue();
  d.qth = station.qth->GetValue();
  d.grid = station.grid->GetValue();

  // Network values are read whether or not their controls are enabled, so disabled fields still
  // carry their last contents.
  d.telnet = network.telnet->GetValue();
  d.bindAddress = network.bindAddress->GetValue();
  d.telnetPort = network.port->GetValue();
  d.requirePassword = network.requirePassword->GetValue();
  d.password = network.password->GetValue();
  d.commands = network.commands->GetValue();
  d.restrictUser = network.restrictUser->GetValue();
  d.commandUser = network.commandUser->GetValue();
  d.tciSpots = network.tciSpots->GetValue();
  d.tciSpotUseReceiver = network.tciSpotUseReceiver->GetValue();
  d.spotEndpoint = readSpotEndpointDraft(network);
  d.cqOnly = network.cqOnly->GetValue();
  d.spectrum = network.spectrum->GetValue();
  d.spectrumName = network.spectrumName->GetValue();
  d.destination = network.destination->GetValue();
  d.destinationPort = network.destinationPort->GetValue();

  d.validationSelection = calls.validation->GetSelection();
  d.masterFile = calls.masterFile->GetPath();
  d.colorBySelection = calls.colorBy->GetSelection();
  d.holdSeconds = calls.holdSeconds->GetValue();
  return d;
}

}  // namespace kestrune
