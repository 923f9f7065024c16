// The signal front of the program: opens one input, reads it in fixed blocks from the main loop,
// applies the input gain, measures peak and clipping, feeds the keyloom decoder and its own
// spectrum analysis, and lists the decoded channels. GUI thread only; never waits for input.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_info/radio_frequency_limits.h"
#include "platform/sound_cards.h"
#include "receiver_records/channel.h"
#include "receiver_records/desktop_audio_capture.h"
#include "receiver_records/scope_row.h"
#include "receiver/fftw_plan.h"
#include "decoder/keyloom_decoder.h"
#include "receiver_records/waterfall_bins.h"
#include "settings/app_settings.h"

namespace kestrune {

// Opens a loopback capture: the playback device id or application path, the rate in Hz and the
// channel count (1 or 2). Throws std::runtime_error with a sentence for the user.
using PlaybackCaptureOpener = std::function<std::unique_ptr<DesktopAudioCapture>(
    const std::wstring& sourceId, int sampleRate, int channels)>;

// Where a receiver's inputs come from.
struct ReceiverInputs {
  SoundCards* soundCards = nullptr;            // not null
  PlaybackCaptureOpener openDesktopAudio;      // empty: desktop loopback is not available
  PlaybackCaptureOpener openApplicationAudio;  // empty: application capture is not available
};

// The spectrum's reference analysis: blocks of 512 frames and an FFT of 4096 at 48 kHz. Other
// rates scale both, so a block stays about 10.7 ms and the FFT about 85 ms.
inline constexpr int referenceSampleRate = 48000;
inline constexpr int referenceHop = 512;
inline constexpr int referenceFftSize = 4096;

class Receiver {
 public:
  // Records from the PortAudio sound cards, and captures the desktop's or one application's
  // playback from the sound server (systemReceiverInputs); defined by
  // kestrune_receiver_system_inputs, in src/system_inputs.
  Receiver();
  explicit Receiver(ReceiverInputs inputs);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Opens the input unless one runs already (then nothing changes and `capture` is dropped).
  // `device` is a sound-card index (negative: the default input); `sourceId` names the playback
  // device or application for loopback sources; a given `capture` is run instead of any of these.
  // Throws std::runtime_error with a sentence for the user and leaves the receiver stopped.
  void start(int device, ReceiverMode mode, std::optional<std::pair<int, int>> decodeRange,
             int maxChannels, AudioSource source, const std::wstring& sourceId, int rate,
             std::unique_ptr<DesktopAudioCapture> capture);
  // Closes the input and drops the decoder and the analysis; safe at any time.
  void stop();
  // Processes the whole blocks that are ready, at most 32; true when one was processed. A capture
  // source is read until it has nothing more, each block filled from as many reads as it takes;
  // only its last block of a poll may be short. Throws std::runtime_error when the input or the
  // decoder fails (the receiver keeps running).
  bool poll();
  // Clamped to -30..30 dB.
  void setInputGainDb(int db);

  // Spectrum analysis.
  void configureSpectrum(int rate);
  void analyze(const std::int16_t* samples, std::uint64_t frames, std::uint64_t channels);
  void setWaterfallRange(WaterfallRange range);
  void updateWaterfallBins();
  void clearSpectrum();

  // Decoder control. `range` is {low, high} in Hz; `shiftHz` is old I/Q centre minus new.
  bool configureDecoder(std::optional<std::pair<int, int>> range, int channelSlots,
                        RadioHz shiftHz);
  void setDecoding(bool on);
  void reset();
  void resetDecoders();
  std::uint64_t pinDecoder(int hz);
  void unpinDecoder();
  void updateCaptureSpectrum(CaptureSpectrum spectrum);

  // The decoder's channels inside the decode range, by ascending frequency.
  std::vector<Channel> channels() const;

  std::unique_ptr<SoundCardStream> stream;       // the open sound-card input
  std::unique_ptr<DesktopAudioCapture> capture;  // the running capture source
  std::optional<KeyloomDecoder> decoder;         // set exactly when decodeRange is
  std::uint64_t generation = 0;  // raised on every decoder creation, deletion and reset
  FftwPlan plan;
  ReceiverMode mode = ReceiverMode::Audio;
  std::optional<std::pair<int, int>> decodeRange;  // Hz
  int maxChannels = 32;
  int sampleRate = referenceSampleRate;  // Hz
  int fftSize = referenceFftSize;
  int hop = referenceHop;  // frames per block and between spectrum rows
  std::vector<float> fftInput;
  std::vector<std::complex<float>> fftOutput;
  std::vector<float> fftWindow;
  ScopeRow scopeRow{};  // newest band-scope row
  std::optional<WaterfallRange> waterfallRange;
  WaterfallBins fullBins;                   // the whole analysed span
  WaterfallBins waterfallBins;              // the rows produced
  std::vector<std::uint8_t> waterfallRows;  // rows of the last poll
  int peak = 0;          // largest sample magnitude of the last poll after gain, 0..32768
  bool clipped = false;  // a sample of the last poll reached full scale
  float gain = 1.0f;
  std::vector<std::int16_t> block;
  std::vector<std::int16_t> frameBuffer;  // frames collected for the next FFT
  std::uint64_t frameCount = 0;
  std::vector<ScopeRow> scopeRows;  // band-scope rows of the last poll
  bool decoding = true;             // false in Blind mode
  // Polls have each stopped at the block bound with input still waiting, for 2 s of input or
  // more: the input arrives faster than the polls take it, and the displays run late.
  bool inputBehind = false;

 private:
  void open(int device, AudioSource source, const std::wstring& sourceId, int rate,
            std::unique_ptr<DesktopAudioCapture> given);
  int channelCount() const;
  bool iqMode() const;
  SampleKind decoderKind() const;
  void rowsFromSpectrum(std::uint64_t channels);
  // Fills `block` from the capture until it holds `blockFrames` or the capture has no more.
  std::uint64_t readCaptureBlock(std::uint64_t blockFrames, std::uint64_t channels);
  // Gain, level, decoder and analysis for the first `frames` of `block`.
  void processBlock(std::uint64_t frames, std::uint64_t channels);
  // Notes a poll that worked through `frames` and stopped at the bound with input waiting
  // (`inputLeft`) or with the input drained.
  void trackBacklog(bool inputLeft, std::uint64_t frames);

  ReceiverInputs inputs;
  std::uint64_t framesAtBound = 0;  // worked through by the polls that stopped at the bound
};

}  // namespace kestrune
