// Which parts of the program a confirmed settings record touches, and the callsign lists that
// make up the known calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "main_logic/settings_apply_change.h"
#include "main_logic/settings_apply_known_calls.h"

namespace kestrune {
namespace {

// Each expected flag is checked on its own, and the expected rework is derived from them in the
// loop.
struct ChangeCase {
  const char* label;
  std::function<void(AppSettings&)> before;  // both records
  std::function<void(AppSettings&)> edit;    // the new record only
  bool input;
  bool cat;
  bool tciSpotTarget;
  bool band;
};

TEST(SettingsChange, EachComparisonCounts) {
  // Returns a setter, so the same helper can serve as either the before step or the edit step of a
  // case.
  const auto mode = [](ReceiverMode m) { return [m](AppSettings& s) { s.mode = m; }; };
  const auto nothing = [](AppSettings&) {};
  const ChangeCase cases[] = {
      {"no change", nothing, nothing, false, false, false, false},
      {"audio to IF I/Q", nothing, mode(ReceiverMode::SdrIq), true, false, false, true},
      {"TCI I/Q to TCI audio", mode(ReceiverMode::TciIq), mode(ReceiverMode::TciAudio), true, false,
       false, true},
      {"TCI audio to radio audio", mode(ReceiverMode::TciAudio), mode(ReceiverMode::Audio), true,
       true, false, false},
      {"sound-card rate", nothing, [](AppSettings& s) { s.sampleRate = 96000; }, true, false, false,
       false},
      {"sound card to desktop", nothing,
       [](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; }, true, false, false,
       false},
      {"input name", nothing, [](AppSettings& s) { s.inputName = L"USB Audio"; }, true, false,
       false, false},
      {"playback id unused by a sound card", nothing,
       [](AppSettings& s) { s.playbackId = L"sink"; }, false, false, false, false},
      {"playback id of the desktop source",
       [](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; },
       [](AppSettings& s) { s.playbackId = L"sink"; }, true, false, false, false},
      {"input name unused by the desktop source",
       [](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; },
       [](AppSettings& s) { s.inputName = L"USB Audio"; }, false, false, false, false},
      {"application of the application source",
       [](AppSettings& s) { s.audioSource = AudioSource::ApplicationPlayback; },
       [](AppSettings& s) { s.playbackApplication = L"/usr/bin/fldigi"; }, true, false, false,
       false},
      {"IF I/Q source", mode(ReceiverMode::SdrIq),
       [](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; }, true, false, false,
       false},
      {"TCI audio rate", mode(ReceiverMode::TciAudio),
       [](AppSettings& s) { s.tci.afSampleRate = 12000; }, true, false, false, false},
      {"TCI I/Q rate unused by TCI audio", mode(ReceiverMode::TciAudio),
       [](AppSettings& s) { s.tci.iqSampleRate = 192000; }, false, false, false, false},
      {"TCI I/Q rate", mode(ReceiverMode::TciIq),
       [](AppSettings& s) { s.tci.iqSampleRate = 192000; }, true, false, false, false},
      {"TCI audio rate unused by TCI I/Q", mode(ReceiverMode::TciIq),
       [](AppSettings& s) { s.tci.afSampleRate = 12000; }, false, false, false, false},
      {"TCI host", mode(ReceiverMode::TciIq), [](AppSettings& s) { s.tci.host = "radio"; }, true,
       false, false, false},
      {"TCI port", mode(ReceiverMode::TciAudio), [](AppSettings& s) { s.tci.port = 50001; }, true,
       false, false, false},
      {"TCI receiver", mode(ReceiverMode::TciAudio), [](AppSettings& s) { s.tci.receiver = 1; },
       true, false, false, false},
      {"TCI host unused by IF I/Q", mode(ReceiverMode::SdrIq),
       [](AppSettings& s) { s.tci.host = "radio"; }, false, false, false, false},
      {"SDR Console listener", mode(ReceiverMode::SdrConsole),
       [](AppSettings& s) { s.sdrConsole.listener = 50052; }, true, false, false, false},
      {"SDR Console library", mode(ReceiverMode::SdrConsole),
       [](AppSettings& s) { s.sdrConsole.dllPath = L"/opt/SDRRepeater.dll"; }, true, false, false,
       false},
      // Not SDR Console's input, but the band the settings give every I/Q mode.
      {"sound-card rate under SDR Console", mode(ReceiverMode::SdrConsole),
       [](AppSettings& s) { s.sampleRate = 96000; }, false, false, false, true},
      {"CAT port", nothing, [](AppSettings& s) { s.radio.port = 4533; }, false, true, false, false},
      {"CAT backend", nothing, [](AppSettings& s) { s.radio.backend = RadioBackend::Flrig; }, false,
       true, false, false},
      {"OmniRig rig", nothing, [](AppSettings& s) { s.radio.rig = 2; }, false, true, false, false},
      {"N1MM radio", nothing, [](AppSettings& s) { s.radio.n1mmRadio = 2; }, false, true, false,
       false},
      {"N1MM port", nothing, [](AppSettings& s) { s.radio.n1mmPort = 12061; }, false, true, false,
       false},
      {"pitch without a filter", nothing, [](AppSettings& s) { s.pitch = 700; }, false, false,
       false, false},
      {"pitch with a filter", [](AppSettings& s) { s.filterBandwidth = 500; },
       [](AppSettings& s) { s.pitch = 700; }, false, false, false, true},
      {"filter", nothing, [](AppSettings& s) { s.filterBandwidth = 500; }, false, false, false,
       true},
      {"sideband, LO, CW-only, region, decoders", nothing,
       [](AppSettings& s) {
         // None of these five fields sets any flag, so they expect the default Rerange rework.
         s.lowerSideband = true;
         s.centerHz = 7'000'000;
         s.misc.cwOnly = true;
         s.misc.region = 2;
         s.misc.maxDecoders = 8;
       },
       false, false, false, false},
      {"TCI spots on", nothing, [](AppSettings& s) { s.network.tciSpots = true; }, false, false,
       true, false},
      {"TCI spots on their own connection", nothing,
       [](AppSettings& s) { s.network.tciSpotUseReceiver = false; }, false, false, true, false},
      {"TCI spot port", nothing, [](AppSettings& s) { s.network.tciSpotEndpoint.port = 40002; },
       false, false, true, false},
      {"TCI spot host", nothing, [](AppSettings& s) { s.network.tciSpotEndpoint.host = "::1"; },
       false, false, true, false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    AppSettings old;
    c.before(old);
    // next is copied after before has run, so both records share that setup and differ only by
    // edit.
    AppSettings next = old;
    c.edit(next);
    const SettingsChange change = compareSettings(old, next);
    EXPECT_EQ(change.input, c.input);
    EXPECT_EQ(change.cat, c.cat);
    EXPECT_EQ(change.tciSpotTarget, c.tciSpotTarget);
    EXPECT_EQ(change.band, c.band);
    // Input outranks band. "audio to IF I/Q" sets both, yet it expects ReopenInput, and RefitBand
    // is expected only when band is set without input.
    const ReceiverRework rework = c.input  ? ReceiverRework::ReopenInput
                                  : c.band ? ReceiverRework::RefitBand
                                           : ReceiverRework::Rerange;
    EXPECT_EQ(change.rework(), rework);
  }
}

// Only the new record's telnet and commands are varied. The logger status is kept only when both
// are on, in all four combinations.
TEST(SettingsChange, LoggerStatusesNeedTheServerAndItsCommands) {
  AppSettings old;
  for (const bool telnet : {false, true}) {
    for (const bool commands : {false, true}) {
      AppSettings next;
      next.network.telnet = telnet;
      next.network.commands = commands;
      EXPECT_EQ(compareSettings(old, next).keepLoggerStatus, telnet && commands);
    }
  }
}

class CallLists : public ::testing::Test {
 protected:
  // The folder name holds the random seed and the test name, so separate tests never share files.
  // Leftovers from an earlier run are removed before the data subfolder is created.
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("kestrune-known-calls-" +
              std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "data");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    const std::filesystem::path file = folder / name;
    // Binary mode writes the bytes as given, with no newline translation.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // A Master.dta whose records start at byte 5480, NUL-separated.
  void writeMaster(const std::string& calls) {
    write("data/Master.dta", std::string(5480, '\0') + calls);
  }
  std::filesystem::path data() const { return folder / "data"; }

  std::filesystem::path folder;
};

using Calls = std::unordered_set<std::string>;

// A missing data folder yields an empty set. SuperCheckPartial.scp adds to Master.dta: the "#
// list" line is skipped and "w1aw" is uppercased, which merges it with the master's W1AW. A named
// masterFile replaces Master.dta, so K1ABC drops out.
TEST_F(CallLists, SuperCheckPartialThenTheNamedListOrMasterDta) {
  CallsSettings calls;
  EXPECT_EQ(readKnownCalls(data(), calls), Calls{});
  writeMaster(std::string("K1ABC") + '\0' + "W1AW" + '\0');
  EXPECT_EQ(readKnownCalls(data(), calls), (Calls{"K1ABC", "W1AW"}));
  write("data/SuperCheckPartial.scp", "# list\nDL1ABC\nw1aw\n");
  EXPECT_EQ(readKnownCalls(data(), calls), (Calls{"DL1ABC", "W1AW", "K1ABC"}));
  // A named list takes the place of Master.dta.
  calls.masterFile = write("mine.txt", "G4XYZ\n").wstring();
  EXPECT_EQ(readKnownCalls(data(), calls), (Calls{"DL1ABC", "W1AW", "G4XYZ"}));
}

TEST_F(CallLists, AMissingNamedListIsAnErrorAndABadListSpoilsTheWhole) {
  write("data/SuperCheckPartial.scp", "DL1ABC\n");
  CallsSettings calls;
  calls.masterFile = (folder / "missing.txt").wstring();
  try {
    readKnownCalls(data(), calls);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The selected callsign database could not be opened.");
  }
  calls.masterFile.clear();
  write("data/SuperCheckPartial.scp", "not a call\n");
  EXPECT_THROW(readKnownCalls(data(), calls), std::runtime_error);
}

}  // namespace
}  // namespace kestrune
