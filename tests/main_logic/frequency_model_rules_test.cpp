// The radio frequency model as tables: direction and origin for every receiver mode, TCI
// modulation and sideband; the dial around the pitch; the coverage at every rate, running and
// stopped; the decode range; pins inside and outside the band; Follow VFO's target.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "main_logic/frequency_model_rules.h"

namespace kestrune {
namespace {

// The CAT dial. It differs from the TCI dial below so that each expectation shows which of the two
// a mode reads.
constexpr RadioHz catDialHz = 14'025'000;
constexpr RadioHz tciDialHz = 7'030'000;
// TCI centre, the TCI I/Q origin, kept distinct from the TCI dial.
constexpr RadioHz tciCenterHz = 7'050'000;
// SDR Console stream with centre 3,550,000 Hz and rate 96,000; its centre is the SDR Console
// origin.
constexpr CaptureSpectrum sdrConsoleStream{3'550'000, 96000};
constexpr int pitch = 600;

const std::array<ReceiverMode, 5> modes{ReceiverMode::Audio, ReceiverMode::SdrIq,
                                        ReceiverMode::SdrConsole, ReceiverMode::TciAudio,
                                        ReceiverMode::TciIq};
// The empty string stands for a modulation not reported yet; AM gives no direction of its own.
const std::array<std::string, 9> modulations{"USB", "LSB", "DIGU", "DIGL", "CW",
                                             "CWU", "CWL", "",     "AM"};

// A running receiver whose capture reports the TCI dial and `modulation`.
RadioSnapshot runningWith(const AppSettings& settings, const std::string& modulation) {
  // Every source is filled at once: CAT dial, TCI dial and modulation, TCI centre and SDR Console
  // stream. A mode that read the wrong one would give a wrong origin.
  return {.settings = settings,
          .receiver = {.running = true,
                       .mode = settings.mode,
                       .sampleRate = 48000,
                       .tci = TciReport{.dialHz = tciDialHz, .modulation = modulation}},
          .dialHz = catDialHz,
          .catError = false,
          .tciCenterHz = tciCenterHz,
          .captureSpectrum = sdrConsoleStream};
}

// Only mode, pitch 600 and sideband are set; centerHz keeps its default, which the SdrIq
// expectations treat as no LO.
AppSettings settingsFor(ReceiverMode mode, bool lowerSideband) {
  AppSettings settings;
  settings.mode = mode;
  settings.pitch = pitch;
  settings.lowerSideband = lowerSideband;
  return settings;
}

// Per modulation, in the order of `modulations`: +1, -1, or 0 for "as the sideband setting".
constexpr std::array<int, 9> audioDirection{1, -1, 1, -1, 0, 1, -1, 0, 0};

// The I/Q modes always answer +1. Modes where audioMode holds take the sign from the TCI
// modulation and fall back to the sideband setting for CW, an unreported modulation and AM, so CW
// with LSB gives -1. Plain Audio follows the TCI report too, because runningWith always supplies
// one.
TEST(FrequencyModel, DirectionFollowsTheTciModulationInTheAudioModesOnly) {
  for (const ReceiverMode mode : modes) {
    for (std::size_t m = 0; m < modulations.size(); ++m) {
      for (const bool lsb : {false, true}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + " modulation '" +
                     modulations[m] + "' lsb " + std::to_string(lsb));
        const AppSettings settings = settingsFor(mode, lsb);
        const int sideband = lsb ? -1 : 1;
        int expected = 1;
        if (audioMode(mode)) expected = audioDirection[m] != 0 ? audioDirection[m] : sideband;
        EXPECT_EQ(rfDirection(runningWith(settings, modulations[m])), expected);
      }
    }
  }
}

// The Audio origin is the CAT dial minus direction times pitch: USB gives 14,025,000 - 600 =
// 14,024,400 Hz and LSB 14,025,600 Hz. SdrIq takes the CAT dial, SdrConsole the stream centre and
// TciIq the TCI centre, whatever the modulation.
TEST(FrequencyModel, OriginForEveryModeModulationAndSideband) {
  // Per modulation: the TCI audio origin for USB then LSB as the sideband setting.
  const std::array<std::array<RadioHz, 2>, 9> tciAudioOrigin{{
      {tciDialHz, tciDialHz},                  // USB: the dial is the carrier
      {tciDialHz, tciDialHz},                  // LSB
      {tciDialHz, tciDialHz},                  // DIGU
      {tciDialHz, tciDialHz},                  // DIGL
      {tciDialHz - pitch, tciDialHz + pitch},  // CW: the sideband setting decides
      {tciDialHz - pitch, tciDialHz - pitch},  // CWU
      {tciDialHz + pitch, tciDialHz + pitch},  // CWL
      {tciDialHz - pitch, tciDialHz + pitch},  // not reported yet
      {0, 0},                                  // AM: no origin
  }};
  for (std::size_t m = 0; m < modulations.size(); ++m) {
    for (const bool lsb : {false, true}) {
      SCOPED_TRACE("modulation '" + modulations[m] + "' lsb " + std::to_string(lsb));
      const int direction = audioDirection[m] != 0 ? audioDirection[m] : (lsb ? -1 : 1);
      const AppSettings audio = settingsFor(ReceiverMode::Audio, lsb);
      EXPECT_EQ(rfOrigin(runningWith(audio, modulations[m])), catDialHz - direction * pitch);
      const AppSettings sdrIq = settingsFor(ReceiverMode::SdrIq, lsb);
      EXPECT_EQ(rfOrigin(runningWith(sdrIq, modulations[m])), catDialHz);
      const AppSettings sdrConsole = settingsFor(ReceiverMode::SdrConsole, lsb);
      EXPECT_EQ(rfOrigin(runningWith(sdrConsole, modulations[m])), sdrConsoleStream.centerHz);
      const AppSettings tciAudio = settingsFor(ReceiverMode::TciAudio, lsb);
      // The bool picks the column: false the USB setting, true the LSB one.
      EXPECT_EQ(rfOrigin(runningWith(tciAudio, modulations[m])), tciAudioOrigin[m][lsb]);
      const AppSettings tciIq = settingsFor(ReceiverMode::TciIq, lsb);
      EXPECT_EQ(rfOrigin(runningWith(tciIq, modulations[m])), tciCenterHz);
    }
  }
}

// One row of the origin table: mode, sideband, running or not, CAT dial and error, LO in settings,
// TCI report and the expected origin.
struct OriginCase {
  const char* label;
  ReceiverMode mode;
  bool lsb;
  bool running;
  RadioHz dialHz;
  bool catError;
  RadioHz centerHz;
  std::optional<TciReport> tci;
  RadioHz origin;
};

TEST(FrequencyModel, OriginWithoutADialOrAReceiver) {
  // An Audio origin must come out above zero. Dial 600 minus pitch 600 is 0 and 599 would go
  // negative, so both give 0, while 601 gives 1 and with LSB 601 + 600 = 1201. A set LO wins over
  // the dial and over a CAT error; SDR Console and TCI I/Q have no origin while stopped.
  const OriginCase cases[] = {
      {"dial below the pitch", ReceiverMode::Audio, false, false, 599, false, 0, {}, 0},
      {"dial at the pitch", ReceiverMode::Audio, false, false, 600, false, 0, {}, 0},
      {"dial just above the pitch", ReceiverMode::Audio, false, false, 601, false, 0, {}, 1},
      {"lower sideband above the pitch", ReceiverMode::Audio, true, false, 601, false, 0, {}, 1201},
      {"no dial", ReceiverMode::Audio, false, true, 0, false, 0, {}, 0},
      {"audio needs no receiver",
       ReceiverMode::Audio,
       false,
       false,
       catDialHz,
       false,
       0,
       {},
       catDialHz - pitch},
      {"CAT error", ReceiverMode::Audio, false, true, catDialHz, true, 0, {}, 0},
      {"IF without LO follows the dial",
       ReceiverMode::SdrIq,
       false,
       false,
       catDialHz,
       false,
       0,
       {},
       catDialHz},
      {"IF without LO after a CAT error",
       ReceiverMode::SdrIq,
       false,
       true,
       catDialHz,
       true,
       0,
       {},
       0},
      {"IF LO ignores the dial",
       ReceiverMode::SdrIq,
       false,
       false,
       catDialHz,
       false,
       10'000'000,
       {},
       10'000'000},
      {"IF LO ignores a CAT error",
       ReceiverMode::SdrIq,
       false,
       true,
       catDialHz,
       true,
       10'000'000,
       {},
       10'000'000},
      {"SDR Console stopped", ReceiverMode::SdrConsole, false, false, catDialHz, false, 0, {}, 0},
      {"TCI I/Q stopped", ReceiverMode::TciIq, false, false, catDialHz, false, 0, {}, 0},
      {"TCI audio without a TCI capture",
       ReceiverMode::TciAudio,
       false,
       true,
       catDialHz,
       false,
       0,
       {},
       0},
      {"TCI audio dial not reported", ReceiverMode::TciAudio, false, true, catDialHz, false, 0,
       TciReport{0, "CW"}, 0},
      {"TCI audio FM", ReceiverMode::TciAudio, false, true, catDialHz, false, 0,
       TciReport{tciDialHz, "FM"}, 0},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.label);
    AppSettings settings = settingsFor(c.mode, c.lsb);
    settings.centerHz = c.centerHz;
    const RadioSnapshot radio{
        .settings = settings,
        .receiver = {.running = c.running, .mode = c.mode, .sampleRate = 48000, .tci = c.tci},
        .dialHz = c.dialHz,
        .catError = c.catError,
        .tciCenterHz = tciCenterHz,
        .captureSpectrum = sdrConsoleStream};
    EXPECT_EQ(rfOrigin(radio), c.origin);
    // radioFrame must pair the same origin with rfDirection's answer.
    EXPECT_EQ(radioFrame(radio), (RadioFrame{c.origin, rfDirection(radio)}));
  }
}

struct CoverageCase {
  int rate;
  ReceiverBand band;
};

// The band is ± half the rate in whole hertz, so 11025 gives ±5512, and the ruler step grows with
// the rate. The audio modes ignore the rate and cover 100 to 3000 Hz in steps of 500.
TEST(FrequencyModel, CoverageAndRulerStepAtEveryRate) {
  const CoverageCase cases[] = {
      {0, {0, 0, 1000}},
      {8000, {-4000, 4000, 1000}},
      {11025, {-5512, 5512, 2000}},
      {44100, {-22050, 22050, 5000}},
      {48000, {-24000, 24000, 5000}},
      {96000, {-48000, 48000, 10000}},
      {176400, {-88200, 88200, 20000}},
      {192000, {-96000, 96000, 20000}},
      {384000, {-192000, 192000, 50000}},
  };
  const ReceiverBand audio{100, 3000, 500};
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    AppSettings settings;
    // The settings say one thing while the receiver runs with its own mode and rate.
    settings.sampleRate = 22050;
    settings.tci.iqSampleRate = 96000;
    // The settings claim Audio mode and other rates, so the coverage must follow the running
    // receiver's own mode and rate.
    for (const ReceiverMode runningMode : modes) {
      settings.mode = ReceiverMode::Audio;
      const RadioSnapshot running{
          .settings = settings,
          .receiver = {.running = true, .mode = runningMode, .sampleRate = c.rate, .tci = {}}};
      EXPECT_EQ(receiverCoverage(running), audioMode(runningMode) ? audio : c.band);
    }

    // Settings change after this snapshot is built and each expectation follows the change. The
    // receiver's own TciIq at 192,000 plays no part because it is stopped.
    const RadioSnapshot stopped{
        .settings = settings,
        .receiver = {
            .running = false, .mode = ReceiverMode::TciIq, .sampleRate = 192000, .tci = {}}};
    // Stopped SdrIq takes the sound card rate; the TCI rate is set to 22050 to show that it is not
    // read.
    settings.sampleRate = c.rate;
    settings.tci.iqSampleRate = 22050;
    settings.mode = ReceiverMode::SdrIq;
    EXPECT_EQ(receiverCoverage(stopped), c.band);
    // Stopped TciIq takes the TCI I/Q rate instead.
    settings.sampleRate = 22050;
    settings.tci.iqSampleRate = c.rate;
    settings.mode = ReceiverMode::TciIq;
    EXPECT_EQ(receiverCoverage(stopped), c.band);
  }
  AppSettings settings;
  settings.sampleRate = 192000;
  settings.tci.iqSampleRate = 384000;
  const RadioSnapshot stopped{.settings = settings, .receiver = {}};
  // Stopped audio modes still cover the audio band, whatever the rates.
  for (const ReceiverMode mode : {ReceiverMode::Audio, ReceiverMode::TciAudio}) {
    settings.mode = mode;
    EXPECT_EQ(receiverCoverage(stopped), audio);
  }
  // Stopped SDR Console covers ±24,000 Hz, which is neither of the set rates.
  settings.mode = ReceiverMode::SdrConsole;
  EXPECT_EQ(receiverCoverage(stopped), (ReceiverBand{-24000, 24000, 5000}));
}

TEST(FrequencyModel, DecodeRangeNarrowsToTheFilterAndTheCwSegment) {
  AppSettings settings = settingsFor(ReceiverMode::Audio, false);
  // Dial 14,069,600 Hz minus the 600 Hz pitch puts the USB origin on 14,069,000 Hz.
  RadioSnapshot radio{.settings = settings, .receiver = {}, .dialHz = 14'069'000 + pitch};
  using Range = std::optional<std::pair<int, int>>;
  EXPECT_EQ(decoderRange(radio), (Range{{100, 3000}}));
  settings.filterBandwidth = 500;
  // A 500 Hz filter centred on the pitch: 600 - 250 to 600 + 250.
  EXPECT_EQ(decoderRange(radio), (Range{{350, 850}}));
  // 14069 kHz at offset 0: the segment ends 1 kHz above.
  settings.filterBandwidth = 0;
  settings.misc.cwOnly = true;
  EXPECT_EQ(decoderRange(radio), (Range{{100, 1000}}));
  // No dial: CW-only cannot narrow anything.
  radio.catError = true;
  EXPECT_EQ(decoderRange(radio), (Range{{100, 3000}}));
  // Above the segment by more than the band: nothing to decode.
  radio.catError = false;
  // Origin 14,074,400 Hz lies 4400 Hz above the segment end, more than the band's 3000 Hz top, so
  // no range is left.
  radio.dialHz = 14'075'000;
  EXPECT_EQ(decoderRange(radio), Range{});

  // SDR Console has no decoder until its stream reported a rate.
  const AppSettings sdrConsole = settingsFor(ReceiverMode::SdrConsole, false);
  RadioSnapshot stream{.settings = sdrConsole,
                       .receiver = {.running = true,
                                    .mode = ReceiverMode::SdrConsole,
                                    .sampleRate = 48000,
                                    .tci = {}},
                       .captureSpectrum = {}};
  // An empty captureSpectrum means no rate reported yet; once the stream reports 48,000, the range
  // is ± half of it.
  EXPECT_EQ(decoderRange(stream), Range{});
  stream.captureSpectrum = {3'550'000, 48000};
  EXPECT_EQ(decoderRange(stream), (Range{{-24000, 24000}}));
}

struct PinCase {
  const char* label;
  ReceiverMode mode;
  bool lsb;
  RadioHz centerHz;  // LO of mode 1
  std::optional<PinPlace> pin;
  std::optional<int> offset;
};

// With the LO on 14 MHz the band is ±24,000 Hz, lower edge in and upper edge out. The offset is
// the pin's distance from the origin times the direction: in LSB with the origin on the CAT dial,
// dial - 700 gives (-700) × (-1) = 700. A pin saved as an offset counts only in its own mode and
// only from the 100 Hz audio floor up.
TEST(FrequencyModel, PinnedOffsetOnlyInsideTheCoverage) {
  const RadioHz lo = 14'000'000;
  const PinCase cases[] = {
      {"no pin", ReceiverMode::SdrIq, false, lo, std::nullopt, std::nullopt},
      {"inside", ReceiverMode::SdrIq, false, lo, PinPlace{0, ReceiverMode::Audio, lo + 23999},
       23999},
      {"upper edge is outside", ReceiverMode::SdrIq, false, lo,
       PinPlace{0, ReceiverMode::Audio, lo + 24000}, std::nullopt},
      {"lower edge is inside", ReceiverMode::SdrIq, false, lo,
       PinPlace{0, ReceiverMode::Audio, lo - 24000}, -24000},
      {"30 kHz off a 48 kHz band", ReceiverMode::SdrIq, false, lo,
       PinPlace{0, ReceiverMode::Audio, lo + 30000}, std::nullopt},
      {"far off the band", ReceiverMode::SdrIq, false, lo,
       PinPlace{0, ReceiverMode::Audio, 100'000'000'000}, std::nullopt},
      {"no origin", ReceiverMode::SdrIq, false, 0, PinPlace{0, ReceiverMode::SdrIq, lo},
       std::nullopt},
      {"lower sideband", ReceiverMode::Audio, true, 0,
       PinPlace{0, ReceiverMode::Audio, catDialHz - 700}, 700},
      {"offset pin in its mode", ReceiverMode::Audio, false, 0,
       PinPlace{700, ReceiverMode::Audio, 0}, 700},
      {"offset pin in another mode", ReceiverMode::TciAudio, false, 0,
       PinPlace{700, ReceiverMode::Audio, 0}, std::nullopt},
      {"offset pin below the audio band", ReceiverMode::Audio, false, 0,
       PinPlace{50, ReceiverMode::Audio, 0}, std::nullopt},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(c.label);
    AppSettings settings = settingsFor(c.mode, c.lsb);
    // Pitch 0 puts the audio origin on the CAT dial itself.
    settings.pitch = 0;
    settings.centerHz = c.centerHz;
    const RadioSnapshot radio{.settings = settings,
                              .receiver = {},
                              .dialHz = catDialHz,
                              .catError = c.centerHz == 0 && c.mode == ReceiverMode::SdrIq};
    EXPECT_EQ(pinnedOffset(radio, c.pin), c.offset);
  }
}

struct VfoCase {
  const char* label;
  ReceiverMode mode;
  bool running;
  RadioHz dialHz;
  bool catError;
  std::optional<TciReport> tci;
  std::optional<RadioHz> pinHz;
  VfoTarget target;
};

// {true, 0} drops the pin, {true, hz} moves it to hz, and {} leaves it alone. Stopping or a CAT
// error drops a pin; the first dial read or a tune sets one; no dial yet or the same dial changes
// nothing. TCI modes read the TCI dial: an unreported one drops the pin, while no TCI capture and
// no pin change nothing.
TEST(FrequencyModel, FollowVfoHoldsThePinOnTheVfo) {
  const VfoCase cases[] = {
      {"stopped, no pin", ReceiverMode::Audio, false, catDialHz, false, {}, {}, {}},
      {"stopped drops the pin",
       ReceiverMode::Audio,
       false,
       catDialHz,
       false,
       {},
       catDialHz,
       {true, 0}},
      {"first dial read", ReceiverMode::Audio, true, catDialHz, false, {}, {}, {true, catDialHz}},
      {"no dial known yet", ReceiverMode::Audio, true, 0, false, {}, {}, {}},
      {"same dial", ReceiverMode::Audio, true, catDialHz, false, {}, catDialHz, {}},
      {"tuned",
       ReceiverMode::SdrIq,
       true,
       catDialHz + 100,
       false,
       {},
       catDialHz,
       {true, catDialHz + 100}},
      {"CAT error drops the pin",
       ReceiverMode::Audio,
       true,
       catDialHz,
       true,
       {},
       catDialHz,
       {true, 0}},
      {"TCI VFO",
       ReceiverMode::TciAudio,
       true,
       catDialHz,
       false,
       TciReport{tciDialHz, "CW"},
       {},
       {true, tciDialHz}},
      {"TCI mode without a TCI capture", ReceiverMode::TciIq, true, catDialHz, false, {}, {}, {}},
      {"TCI VFO not reported",
       ReceiverMode::TciIq,
       true,
       catDialHz,
       false,
       TciReport{0, ""},
       tciDialHz,
       {true, 0}},
  };
  for (const VfoCase& c : cases) {
    SCOPED_TRACE(c.label);
    const AppSettings settings = settingsFor(c.mode, false);
    const RadioSnapshot radio{
        .settings = settings,
        .receiver = {.running = c.running, .mode = c.mode, .sampleRate = 48000, .tci = c.tci},
        .dialHz = c.dialHz,
        .catError = c.catError};
    const VfoTarget target = vfoTarget(radio, c.pinHz);
    EXPECT_EQ(target.changed, c.target.changed);
    EXPECT_EQ(target.newPinHz, c.target.newPinHz);
  }
}

}  // namespace
}  // namespace kestrune
