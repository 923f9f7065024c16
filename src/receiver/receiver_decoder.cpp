// The receiver's one keyloom decoder: it follows the decode range, the channel-slot count and,
// for I/Q input, moves of the I/Q centre.
#include "receiver/decoder_band.h"
#include "receiver/receiver.h"

namespace kestrune {
namespace {

// What configureDecoder must do to the decoder to match a request.
enum class DecoderChange { Nothing, Create, Retune, Delete };

using Range = std::optional<std::pair<int, int>>;

struct DecoderRequest {
  Range range;
  int slots;
  RadioHz shiftHz;
};

struct DecoderNow {
  Range range;
  int slots;
  bool exists;
};

// Whether the old band, moved by shiftHz, still overlaps the wanted band: old {300, 1000} moved by
// 500 becomes {800, 1500}, which overlaps {400, 1100}. The comparisons are strict, so bands that
// only touch do not overlap.
bool movedBandOverlaps(std::pair<int, int> old, RadioHz shiftHz, std::pair<int, int> wanted) {
  return old.first + shiftHz < wanted.second && old.second + shiftHz > wanted.first;
}

// Rules, in order: no wanted range means Delete, or Nothing when there is no current range and the
// slot count is unchanged. An I/Q shift with an existing decoder, the same slots and a moved band
// that still overlaps means Retune. An unchanged range and slot count means Nothing, and anything
// else means Create.
DecoderChange decoderChange(bool iq, const DecoderRequest& want, const DecoderNow& now) {
  const bool sameSlots = want.slots == now.slots;
  if (!want.range) {
    if (now.range) return DecoderChange::Delete;
    return sameSlots ? DecoderChange::Nothing : DecoderChange::Delete;
  }
  if (iq && want.shiftHz != 0 && now.range && now.exists && sameSlots &&
      movedBandOverlaps(*now.range, want.shiftHz, *want.range)) {
    return DecoderChange::Retune;
  }
  if (now.range && *now.range == *want.range && sameSlots) return DecoderChange::Nothing;
  return DecoderChange::Create;
}

}  // namespace

bool Receiver::configureDecoder(std::optional<std::pair<int, int>> range, int channelSlots,
                                RadioHz shiftHz) {
  switch (decoderChange(iqMode(), {range, channelSlots, shiftHz},
                        {decodeRange, maxChannels, decoder.has_value()})) {
    case DecoderChange::Nothing:
      return false;
    case DecoderChange::Delete:
      decoder.reset();
      ++generation;
      decodeRange.reset();
      maxChannels = channelSlots;
      return true;
    case DecoderChange::Create: {
      // The constructor can throw; decoder and decodeRange are assigned only after it succeeds, so
      // a failure leaves them as they were.
      KeyloomDecoder created(decoderConfig(decoderKind(), sampleRate, *range, channelSlots),
                             decoderKind());
      decoder = std::move(created);
      ++generation;
      decodeRange = range;
      maxChannels = channelSlots;
      return true;
    }
    case DecoderChange::Retune: {
      const keyloom_config config = decoderConfig(decoderKind(), sampleRate, *range, channelSlots);
      // Retune keeps the decoder and its channels and leaves generation unchanged; the spectrum is
      // cleared because the I/Q centre moved.
      decoder->retune(static_cast<double>(shiftHz), config.low_hz, config.high_hz);
      decodeRange = range;
      clearSpectrum();
      return true;
    }
  }
  return false;
}

void Receiver::setDecoding(bool on) {
  if (on == decoding) return;
  // Switching decoding resets the decoder, so no text from before the switch carries over.
  if (decoder) decoder->reset();
  ++generation;
  decoding = on;
}

void Receiver::reset() {
  resetDecoders();
  clearSpectrum();
}

void Receiver::resetDecoders() {
  if (decoder) decoder->reset();
  ++generation;
}

std::uint64_t Receiver::pinDecoder(int hz) {
  // Only frequencies in the decode range's half-open span are pinned; 0 is returned when there is
  // no pin.
  if (!decoder || !decoding || !decodeRange) return 0;
  if (hz < decodeRange->first || hz >= decodeRange->second) return 0;
  if (!decoder->pin(static_cast<float>(hz))) return 0;
  const std::size_t count = decoder->channelCount();
  // The id returned is that of the first channel, in index order, found in a locked state.
  for (std::size_t index = 0; index < count; ++index) {
    const std::optional<keyloom_channel> channel = decoder->channel(index);
    if (channel &&
        (channel->state == KL_STATE_LOCKED_PAUSED || channel->state == KL_STATE_LOCKED_DECODING)) {
      return channel->id;
    }
  }
  return 0;
}

void Receiver::unpinDecoder() {
  if (decoder) decoder->unpin();
}

void Receiver::updateCaptureSpectrum(CaptureSpectrum spectrum) {
  // Before the source knows its rate it reports 0; no other non-positive value is a rate either.
  if (spectrum.sampleRate <= 0) return;
  // A new rate drops the decoder, whose band and FFT size depend on the rate, and then
  // reconfigures the spectrum; the decoder is not recreated here.
  if (spectrum.sampleRate != sampleRate) {
    configureDecoder(std::nullopt, maxChannels, 0);
    configureSpectrum(spectrum.sampleRate);
  }
  clearSpectrum();
}

}  // namespace kestrune
