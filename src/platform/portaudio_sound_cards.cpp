/*
 * Lists PortAudio input devices and opens blocking 16-bit input streams behind the SoundCards and
 * SoundCardStream interfaces. Each SoundCards entry point first makes sure PortAudio is
 * initialised through one function-local static. Each opened stream owns its PaStream and aborts
 * and closes it when destroyed. PortAudio failures become std::runtime_error with PortAudio's
 * message, and an invalid sample rate becomes UnsupportedSampleRate.
 */
#include "platform/portaudio_sound_cards.h"

#include <portaudio.h>

#include <stdexcept>

namespace kestrune {
namespace {

// Turns a negative PaError into an exception carrying PortAudio's own text for that code.
[[noreturn]] void throwPortAudioError(PaError error) {
  throw std::runtime_error(Pa_GetErrorText(error));
}

// Initialises PortAudio when first constructed and terminates it at process exit. A failed
// initialisation throws, leaving the static unconstructed so that the next use tries again.
class PortAudioRuntime {
 public:
  PortAudioRuntime() {
    const PaError error = Pa_Initialize();
    if (error != paNoError) throwPortAudioError(error);
  }
  ~PortAudioRuntime() { Pa_Terminate(); }
  PortAudioRuntime(const PortAudioRuntime&) = delete;
  PortAudioRuntime& operator=(const PortAudioRuntime&) = delete;
};

// Every SoundCards method calls this before any other Pa_ call; the static is built once per
// process and destroyed at exit, which terminates PortAudio.
void initializeAudio() { static PortAudioRuntime runtime; }

class PortAudioStream final : public SoundCardStream {
 public:
  explicit PortAudioStream(PaStream* stream) : stream(stream) {}
  ~PortAudioStream() override {
    // Aborting discards buffered input without waiting, and then the stream is closed.
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
  }
  PortAudioStream(const PortAudioStream&) = delete;
  PortAudioStream& operator=(const PortAudioStream&) = delete;

  std::int64_t framesAvailable() override {
    const signed long available = Pa_GetStreamReadAvailable(stream);
    // A negative count is a PaError code rather than a number of frames.
    if (available < 0) throwPortAudioError(static_cast<PaError>(available));
    return available;
  }

  SoundCardRead read(std::int16_t* samples, std::uint64_t frames) override {
    const PaError result = Pa_ReadStream(stream, samples, static_cast<unsigned long>(frames));
    // An overflow means input was lost before this read; it is returned, not thrown, so the caller
    // can go on reading.
    if (result == paInputOverflowed) return SoundCardRead::Overflowed;
    if (result < 0) throwPortAudioError(result);
    return SoundCardRead::Complete;
  }

 private:
  PaStream* stream;
};

class PortAudioSoundCards final : public SoundCards {
 public:
  int deviceCount() override {
    initializeAudio();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) throwPortAudioError(count);
    return count;
  }

  std::optional<SoundCardDevice> device(int index) override {
    initializeAudio();
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    // Pa_GetDeviceInfo yields null for an index outside 0..deviceCount()-1, which becomes nullopt.
    if (info == nullptr) return std::nullopt;
    const PaHostApiInfo* hostApi = Pa_GetHostApiInfo(info->hostApi);
    return SoundCardDevice{
        .index = index,
        .hostApiName = hostApi != nullptr && hostApi->name != nullptr ? hostApi->name : "",
        .name = info->name != nullptr ? info->name : "",
        .maxInputChannels = info->maxInputChannels,
        .defaultLowInputLatencySeconds = info->defaultLowInputLatency,
    };
  }

  int defaultInputDevice() override {
    initializeAudio();
    // Passed through unchecked, so it may be PortAudio's no-device value when no default input
    // exists.
    return Pa_GetDefaultInputDevice();
  }

  std::unique_ptr<SoundCardStream> openInput(const SoundCardInputRequest& request) override {
    initializeAudio();
    const PaStreamParameters input{
        .device = request.device,
        .channelCount = request.channels,
        .sampleFormat = paInt16,
        .suggestedLatency = request.latencySeconds,
        .hostApiSpecificStreamInfo = nullptr,
    };
    PaStream* stream = nullptr;
    // Input parameters only, with no callback, opens the stream for blocking Pa_ReadStream calls.
    const PaError opened = Pa_OpenStream(&stream, &input, nullptr, request.sampleRate,
                                         static_cast<unsigned long>(request.framesPerBuffer),
                                         paNoFlag, nullptr, nullptr);
    // This gets its own exception type so a caller can tell an unsupported rate apart from other
    // open failures.
    if (opened == paInvalidSampleRate) throw UnsupportedSampleRate(Pa_GetErrorText(opened));
    if (opened < 0) throwPortAudioError(opened);
    // Wrapped before starting, so if the start fails the thrown exception destroys the wrapper,
    // which aborts and closes the stream.
    auto owned = std::make_unique<PortAudioStream>(stream);
    const PaError started = Pa_StartStream(stream);
    if (started < 0) throwPortAudioError(started);
    return owned;
  }
};

}  // namespace

SoundCards& portAudioSoundCards() {
  // Holds no state; each call hands out the same instance.
  static PortAudioSoundCards soundCards;
  return soundCards;
}

}  // namespace kestrune
