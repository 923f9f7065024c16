/*
 * Checks the pure rules that decide which settings rows are shown or enabled for each receiver
 * mode, audio source, CAT backend and set of network switches. It also checks the port kept on a
 * backend change and the index selected in the sample-rate lists. Each test compares a returned
 * struct or index with an expected value, taken from a table or from a rule written out inside the
 * loop. Loops stream the enum values as integers, so a failing combination can be found from the
 * test output.
 */
#include "settings_ui/dependent_rows.h"

#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// The loops below cover only the modes in this list; a mode left out of it is never checked.
constexpr ReceiverMode allModes[] = {ReceiverMode::Audio, ReceiverMode::SdrIq,
                                     ReceiverMode::SdrConsole, ReceiverMode::TciAudio,
                                     ReceiverMode::TciIq};
// Every audio source is paired with every mode in the audio-row test.
constexpr AudioSource allSources[] = {AudioSource::RecordingDevice, AudioSource::DesktopPlayback,
                                      AudioSource::ApplicationPlayback};
constexpr RadioBackend allBackends[] = {RadioBackend::None, RadioBackend::Rigctld,
                                        RadioBackend::Flrig, RadioBackend::OmniRig,
                                        RadioBackend::N1mmUdp};

// Audio keeps the filter row, SdrIq shows only the centre row and SdrConsole only its own row.
// Both TCI modes show the tci row and add the AF or I/Q row, and TciAudio also keeps the filter
// row.
TEST(DependentRows, RadioRowsByMode) {
  //                                        filter center tci    tciAF  tciIQ  sdrConsole
  EXPECT_EQ(radioRowsFor(ReceiverMode::Audio),
            (RadioRows{true, false, false, false, false, false}));
  EXPECT_EQ(radioRowsFor(ReceiverMode::SdrIq),
            (RadioRows{false, true, false, false, false, false}));
  EXPECT_EQ(radioRowsFor(ReceiverMode::SdrConsole),
            (RadioRows{false, false, false, false, false, true}));
  EXPECT_EQ(radioRowsFor(ReceiverMode::TciAudio),
            (RadioRows{true, false, true, true, false, false}));
  EXPECT_EQ(radioRowsFor(ReceiverMode::TciIq), (RadioRows{false, false, true, false, true, false}));
}

// All 15 mode and source pairs are checked. Only Audio and SdrIq count as sound-card modes, and in
// those exactly one device row, the one matching the source, is on.
TEST(DependentRows, AudioRowsByModeAndSource) {
  for (const ReceiverMode mode : allModes) {
    const bool soundCard = mode == ReceiverMode::Audio || mode == ReceiverMode::SdrIq;
    for (const AudioSource source : allSources) {
      const AudioRows rows = audioRowsFor(mode, source);
      //                        rate       capture    input
      const AudioRows expected{soundCard,
                               soundCard,
                               soundCard && source == AudioSource::RecordingDevice,
                               soundCard && source == AudioSource::DesktopPlayback,
                               soundCard && source == AudioSource::ApplicationPlayback,
                               soundCard};
      // Streams the mode and the source as integers, so a failure names its pair.
      EXPECT_EQ(rows, expected) << static_cast<int>(mode) << "/" << static_cast<int>(source);
    }
  }
  // Exactly one device row in the sound-card modes, none elsewhere.
  EXPECT_EQ(audioRowsFor(ReceiverMode::SdrIq, AudioSource::DesktopPlayback),
            (AudioRows{true, true, false, true, false, true}));
  // A TCI mode turns every row off whatever the source, which equals a default AudioRows.
  EXPECT_EQ(audioRowsFor(ReceiverMode::TciIq, AudioSource::RecordingDevice), AudioRows{});
}

// The row set of each backend is checked under every mode.
TEST(DependentRows, CatRowsByModeAndBackend) {
  // The rows of each backend outside the TCI modes.
  struct Case {
    RadioBackend backend;
    CatRows rows;
  };
  //                      backend host   omni   n1mm   shown  enabled
  const std::vector<Case> cases = {
      {RadioBackend::None, {true, false, false, false, true, false}},
      {RadioBackend::Rigctld, {true, true, false, false, true, true}},
      {RadioBackend::Flrig, {true, true, false, false, true, true}},
      {RadioBackend::OmniRig, {true, false, true, false, true, true}},
      {RadioBackend::N1mmUdp, {true, false, false, true, true, true}},
  };
  for (const ReceiverMode mode : allModes) {
    const bool tci = mode == ReceiverMode::TciAudio || mode == ReceiverMode::TciIq;
    for (const Case& c : cases) {
      // In TCI modes every row starts hidden, but testEnabled still follows the backend. For
      // example, TciIq with Rigctld expects every field false except testEnabled and tciNote.
      CatRows expected = tci ? CatRows{} : c.rows;
      expected.testEnabled = c.rows.testEnabled;
      // Both notes depend only on the mode, never on the backend.
      expected.sdrConsoleNote = mode == ReceiverMode::SdrConsole;
      expected.tciNote = tci;
      EXPECT_EQ(catRowsFor(mode, c.backend), expected)
          << static_cast<int>(mode) << "/" << static_cast<int>(c.backend);
    }
  }
}

// Each case pairs the network check boxes with the enable states expected for their dependent
// controls, in the column order given below.
TEST(DependentRows, NetworkOptionsFollowTheirSwitches) {
  struct Case {
    const char* label;
    NetworkSwitches switches;
    NetworkEnables enables;
  };
  //  switches: telnet password commands restrict spectrum tciSpots useReceiver
  //  enables:  listen password cqOnly endpoint commands restrict user spectrum
  const std::vector<Case> cases = {
      {"all off", {}, {false, false, false, true, false, false, false, false}},
      {"own boxes on, telnet off",
       {false, true, true, true, false, false, false},
       {false, false, false, true, false, false, false, false}},
      {"TCI spots enable CQ only without telnet",
       {false, false, false, false, false, true, false},
       {false, false, true, true, false, false, false, false}},
      {"through the receiver: endpoint disabled even without spots",
       {false, false, false, false, false, false, true},
       {false, false, false, false, false, false, false, false}},
      {"telnet alone",
       {true, false, false, false, false, false, true},
       {true, false, true, false, true, false, false, false}},
      {"telnet with password and restricted commands",
       {true, true, true, true, false, false, false},
       {true, true, true, true, true, true, true, false}},
      {"commands without restriction",
       {true, false, true, false, false, false, false},
       {true, false, true, true, true, true, false, false}},
      {"spectrum",
       {false, false, false, false, true, false, false},
       {false, false, false, true, false, false, false, true}},
  };
  // The label is streamed with a failure. The table shows that useReceiver disables the endpoint
  // even with tciSpots off, that tciSpots alone enables CQ only, and that restriction is enabled
  // only while both telnet and commands are on.
  for (const Case& c : cases) EXPECT_EQ(networkEnablesFor(c.switches), c.enables) << c.label;
}

// Only a port equal to one backend's default is swapped for the other backend's default: 4532
// becomes 12345 on Flrig and turns back on Rigctld, while a custom port such as 4533 stays.
TEST(DependentRows, BackendChangeSwapsOnlyTheDefaultPorts) {
  EXPECT_EQ(portAfterBackendChange(RadioBackend::Flrig, 4532), 12345);
  EXPECT_EQ(portAfterBackendChange(RadioBackend::Rigctld, 12345), 4532);
  EXPECT_EQ(portAfterBackendChange(RadioBackend::Flrig, 4533), 4533);
  EXPECT_EQ(portAfterBackendChange(RadioBackend::Rigctld, 4533), 4533);
  // Choosing Rigctld when its own port is already set keeps that port.
  EXPECT_EQ(portAfterBackendChange(RadioBackend::Rigctld, 4532), 4532);
  // The other backends never change either port.
  for (const RadioBackend backend :
       {RadioBackend::None, RadioBackend::OmniRig, RadioBackend::N1mmUdp}) {
    EXPECT_EQ(portAfterBackendChange(backend, 4532), 4532);
    EXPECT_EQ(portAfterBackendChange(backend, 12345), 12345);
  }
}

TEST(DependentRows, AudioSampleRateList) {
  const std::vector<int> all(audioSampleRates.begin(), audioSampleRates.end());
  for (const ReceiverMode mode :
       {ReceiverMode::SdrConsole, ReceiverMode::TciAudio, ReceiverMode::TciIq}) {
    // Modes without a sound card get no list at all.
    EXPECT_EQ(audioSampleRateList(mode, std::nullopt, 96000), std::nullopt);
  }
  // With no pick, the stored 96000 selects index 10 of the full list.
  EXPECT_EQ(audioSampleRateList(ReceiverMode::Audio, std::nullopt, 96000),
            (SampleRateList{all, 10}));
  // 50000 is not in the list, so the selection falls back to index 8, the 48000 entry.
  EXPECT_EQ(audioSampleRateList(ReceiverMode::SdrIq, std::nullopt, 50000), (SampleRateList{all, 8}))
      << "an unlisted stored rate gives 48000";
  // A pick of 8000 overrides the stored 96000 and selects index 0.
  EXPECT_EQ(audioSampleRateList(ReceiverMode::Audio, 8000, 96000), (SampleRateList{all, 0}))
      << "the user's pick is kept";
}

TEST(DependentRows, TciRateSelection) {
  // Each call returns the index of the rate within the given list; 44100 in the AF list gives
  // index 0.
  EXPECT_EQ(tciRateSelection(tciIqSampleRates, 384000), 3);
  EXPECT_EQ(tciRateSelection(tciAfSampleRates, 12000), 1);
  EXPECT_EQ(tciRateSelection(tciAfSampleRates, 44100), 0);
}

}  // namespace
}  // namespace kestrune
