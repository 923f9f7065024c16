/*
 * Derives, from one radio snapshot, the radio frequency at decoder offset 0 and whether offsets
 * run up or down in frequency, the band of offsets the receiver covers, the decoder's range, and
 * where a pin or the VFO sits in that frame. The origin depends on the receiver mode. The I/Q
 * captures use their centre. TCI audio uses its dial and the reported modulation. SDR I/Q uses a
 * set centre or the CAT dial. Plain audio uses the CAT dial with the CW pitch taken off. Each call
 * recomputes everything from the snapshot it is given.
 */
#include "main_logic/frequency_model_rules.h"

#include <array>
#include <string_view>

#include "settings/receiver_bands.h"

namespace kestrune {
namespace {

// Names as TCI reports them, in upper case; in the lower ones radio frequencies fall as the offset
// grows.
constexpr std::array<std::string_view, 3> lowerModulations{"LSB", "CWL", "DIGL"};
constexpr std::array<std::string_view, 3> upperModulations{"USB", "DIGU", "CWU"};
// The transceiver sits on the carrier in these, so its dial is the origin.
constexpr std::array<std::string_view, 4> carrierModulations{"USB", "LSB", "DIGU", "DIGL"};
// The transceiver puts its dial on the CW note in these, so the pitch is taken off.
constexpr std::array<std::string_view, 4> cwModulations{"", "CW", "CWU", "CWL"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  for (const std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// The transceiver's dial is on the pitch.
RadioHz pitchOrigin(RadioHz dial, int direction, int pitch) {
  return RadioFrame::through(dial, pitch, direction).origin;
}

}  // namespace

bool validTuneFrequency(RadioHz hz) { return hz >= lowestTuneHz && hz <= highestTuneHz; }

RadioHz catDial(const RadioSnapshot& radio) { return catDial(radio.dialHz, radio.catError); }

RadioHz catDial(RadioHz dialHz, bool catError) { return catError ? 0 : dialHz; }

int rfDirection(const RadioSnapshot& radio) {
  // Outside the audio modes the direction is always +1. In audio modes a sideband reported over
  // TCI wins over the lowerSideband setting, and an unrecognised modulation falls back to the
  // setting.
  if (!audioMode(radio.settings.mode)) return 1;
  if (radio.receiver.tci) {
    const std::string& modulation = radio.receiver.tci->modulation;
    if (among(lowerModulations, modulation)) return -1;
    if (among(upperModulations, modulation)) return 1;
  }
  return radio.settings.lowerSideband ? -1 : 1;
}

RadioHz rfOrigin(const RadioSnapshot& radio) {
  const AppSettings& settings = radio.settings;
  switch (settings.mode) {
    case ReceiverMode::SdrConsole:
      // The I/Q origins exist only while the capture runs; a stopped receiver gives 0, meaning no
      // radio frequency.
      return radio.receiver.running ? radio.captureSpectrum.centerHz : 0;
    case ReceiverMode::TciIq:
      return radio.receiver.running ? radio.tciCenterHz : 0;
    case ReceiverMode::TciAudio: {
      // A TCI dial of 0 means VFO A has not been reported yet, so there is no origin.
      if (!radio.receiver.tci || radio.receiver.tci->dialHz == 0) return 0;
      const TciReport& tci = *radio.receiver.tci;
      if (among(carrierModulations, tci.modulation)) return tci.dialHz;
      if (among(cwModulations, tci.modulation)) {
        return pitchOrigin(tci.dialHz, rfDirection(radio), settings.pitch);
      }
      // Any other modulation gives no origin.
      return 0;
    }
    case ReceiverMode::SdrIq:
      // A set centre frequency wins; a centre of 0 falls back to the CAT dial, which is itself 0
      // after a failed request.
      return settings.centerHz != 0 ? settings.centerHz : catDial(radio);
    case ReceiverMode::Audio:
      break;
  }
  const RadioHz dial = catDial(radio);
  // The pitch is taken off only when the dial lies above it. With a dial of 0 (none yet, or CAT
  // failed), the test fails for any pitch of 0 or more, so the origin is 0.
  return settings.pitch < dial ? pitchOrigin(dial, rfDirection(radio), settings.pitch) : 0;
}

ReceiverBand receiverCoverage(const RadioSnapshot& radio) {
  // While the receiver runs, coverage follows the mode and rate it was started with, not the
  // current settings, which may have changed since.
  if (radio.receiver.running) {
    return audioMode(radio.receiver.mode) ? audioReceiverBand : iqBand(radio.receiver.sampleRate);
  }
  const AppSettings& settings = radio.settings;
  switch (settings.mode) {
    case ReceiverMode::Audio:
    case ReceiverMode::TciAudio:
      return audioReceiverBand;
    case ReceiverMode::SdrConsole:
      // Until SDR Console reports its own rate, the band of its 48000 Hz start rate is assumed.
      return iqBand(sdrConsoleStartRate);
    case ReceiverMode::TciIq:
      return iqBand(settings.tci.iqSampleRate);
    case ReceiverMode::SdrIq:
      break;
  }
  return iqBand(settings.sampleRate);
}

std::optional<std::pair<int, int>> decoderRange(const RadioSnapshot& radio) {
  // No decoder until SDR Console has told its stream's rate.
  if (radio.settings.mode == ReceiverMode::SdrConsole && radio.captureSpectrum.sampleRate == 0) {
    return std::nullopt;
  }
  return cwDecodeRange(filterBand(radio.settings, receiverCoverage(radio)), rfOrigin(radio),
                       rfDirection(radio), radio.settings.misc);
}

std::optional<int> pinnedOffset(const RadioSnapshot& radio, const std::optional<PinPlace>& pin) {
  if (!pin) return std::nullopt;
  RadioHz offset = 0;
  // A pin with a radio frequency is placed through the current frame, so it follows origin moves
  // and vanishes when the frame has no offset for it. A pin without one is a bare offset, valid
  // only in the mode it was made in.
  if (pin->rfHz != 0) {
    const std::optional<RadioHz> pinOffset = radioFrame(radio).offset(pin->rfHz);
    if (!pinOffset) return std::nullopt;
    offset = *pinOffset;
  } else {
    if (pin->mode != radio.settings.mode) return std::nullopt;
    offset = pin->offset;
  }
  const ReceiverBand coverage = receiverCoverage(radio);
  // Coverage is half-open: an offset equal to lo counts, one equal to hi does not.
  if (offset < coverage.lo || offset >= coverage.hi) return std::nullopt;
  return static_cast<int>(offset);
}

RadioFrame radioFrame(const RadioSnapshot& radio) { return {rfOrigin(radio), rfDirection(radio)}; }

std::optional<RadioHz> vfoFrequency(const RadioSnapshot& radio) {
  if (!radio.receiver.running) return std::nullopt;
  if (tciMode(radio.settings.mode)) {
    if (!radio.receiver.tci) return std::nullopt;
    return radio.receiver.tci->dialHz;
  }
  if (radio.catError) return std::nullopt;
  return radio.dialHz;
}

VfoTarget vfoTarget(const RadioSnapshot& radio, std::optional<RadioHz> pinHz) {
  const std::optional<RadioHz> vfo = vfoFrequency(radio);
  // With neither a VFO reading nor a pin there is nothing to change.
  if (!vfo && !pinHz) return {};
  const RadioHz target = vfo.value_or(0);
  // A lost VFO reading counts as 0. With a pin that has a radio frequency, it therefore yields
  // changed with newPinHz 0, which drops the pin. A VFO of 0 with no pin, or with a pin lacking a
  // radio frequency, changes nothing.
  if (target == pinHz.value_or(0)) return {};
  // A target of 0 or below asks for no new pin.
  return {.changed = true, .newPinHz = target > 0 ? target : 0};
}

}  // namespace kestrune
