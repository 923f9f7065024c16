/*
 * Tests the functions that build the audio settings lists. Each returns the entries for a choice
 * control, a selection index and the values behind the entries, which valueAt reads back. Device
 * listings come in as callables; one that throws turns into an error text on the list, and the
 * saved choice still shows. A saved choice missing from a listing is appended as its own entry
 * rather than dropped.
 */
#include "settings_ui/audio_lists.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Builds expected entries from wide literals so they compare equal to the lists' wxString entries.
std::vector<wxString> texts(std::initializer_list<const wchar_t*> list) {
  return std::vector<wxString>(list.begin(), list.end());
}

TEST(AudioLists, CaptureSourcesOfferWhatCanBeCapturedAndTheSavedChoice) {
  // desktop and application say which capture kinds the system offers; the cases show an
  // unavailable kind listed, marked unavailable, only when it is the saved one.
  struct Case {
    bool desktop, application;
    AudioSource saved;
    std::vector<wxString> entries;
    int selection;
  };
  const std::vector<Case> cases = {
      {true, true, AudioSource::ApplicationPlayback,
       texts({L"Recording device", L"Desktop playback (loopback)", L"Application playback"}), 2},
      {true, false, AudioSource::RecordingDevice,
       texts({L"Recording device", L"Desktop playback (loopback)"}), 0},
      {false, false, AudioSource::DesktopPlayback,
       texts({L"Recording device", L"Desktop playback (unavailable)"}), 1},
      {true, false, AudioSource::ApplicationPlayback,
       texts({L"Recording device", L"Desktop playback (loopback)",
              L"Application playback (unavailable)"}),
       2},
      {false, false, AudioSource::RecordingDevice, texts({L"Recording device"}), 0},
  };
  for (const Case& c : cases) {
    const SourceList list = captureSources(c.desktop, c.application, c.saved);
    EXPECT_EQ(list.entries, c.entries);
    EXPECT_EQ(list.selection, c.selection);
    // values runs alongside entries, so the selection must index both; the next check reads the
    // saved source back through it.
    ASSERT_EQ(list.values.size(), list.entries.size());
    EXPECT_EQ(list.values[static_cast<std::size_t>(list.selection)], c.saved);
  }
}

// The second input repeats the first one's name, and the last name ends in a byte that is not
// valid UTF-8.
std::vector<AudioInput> cards() {
  return {{0, "ALSA: USB Audio", 2},
          {3, "ALSA: USB Audio", 1},
          {4, "ALSA: HDA Intel \xc3\xa4", 2},
          {5, "ALSA: Latin1 \xe4", 2}};
}

TEST(AudioLists, InputListNamesEachInputOnceAndKeepsTheSavedName) {
  DeviceList list = inputList(cards, L"");
  // Four inputs give four entries: the default entry and three names, since the repeated USB Audio
  // name is listed once.
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(list.entries[0], "Default recording device");
  EXPECT_EQ(list.entries[1], "ALSA: USB Audio");
  EXPECT_EQ(list.entries[2], wxString(L"ALSA: HDA Intel \u00e4"));
  EXPECT_FALSE(list.entries[3].empty()) << "a name that is not UTF-8 is read another way";
  EXPECT_EQ(list.selection, 0);
  EXPECT_EQ(list.valueAt(0), L"") << "the default input is the empty name";
  // An index of -1, meaning nothing selected, also reads as the empty default name.
  EXPECT_EQ(list.valueAt(-1), L"");

  list = inputList(cards, L"ALSA: USB Audio");
  EXPECT_EQ(list.selection, 1);
  EXPECT_EQ(list.valueAt(1), L"ALSA: USB Audio");

  // A saved name absent from the listing is appended after the four entries, at index 4, and
  // selected.
  list = inputList(cards, L"JACK: gone");
  EXPECT_EQ(list.entries.back(), "JACK: gone");
  EXPECT_EQ(list.selection, 4);
  EXPECT_EQ(list.valueAt(list.selection), L"JACK: gone");
  EXPECT_FALSE(list.error);

  list = inputList(cards, L"Default recording device");
  EXPECT_EQ(list.selection, 4) << "a device saved under the first entry's text is its own entry";
  EXPECT_EQ(list.valueAt(list.selection), L"Default recording device");
}

TEST(AudioLists, FailedListingsBecomeErrorsAndKeepTheSavedChoice) {
  const auto failing = []() -> std::vector<AudioInput> {
    throw std::runtime_error("PortAudio is \xc3\xbc down");
  };
  // The listing throws, so only the default entry and the saved name remain, and the exception's
  // UTF-8 text becomes the error.
  DeviceList inputs = inputList(failing, L"ALSA: saved");
  EXPECT_EQ(inputs.entries, texts({L"Default recording device", L"ALSA: saved"}));
  EXPECT_EQ(inputs.selection, 1);
  EXPECT_EQ(inputs.error, wxString(L"PortAudio is \u00fc down"));

  const auto noServer = []() -> std::vector<PlaybackDevice> {
    throw std::runtime_error("no server");
  };
  // A saved playback identifier that cannot be looked up shows under a generic unavailable label,
  // yet stays the value behind it.
  DeviceList playback = playbackList(noServer, L"alsa_output.usb");
  EXPECT_EQ(playback.entries, texts({L"Default playback device",
                                     L"Previously selected playback device (unavailable)"}));
  EXPECT_EQ(playback.valueAt(playback.selection), L"alsa_output.usb");
  EXPECT_EQ(playback.error, wxString("no server"));

  // With nothing saved, a failed application listing leaves only the prompt entry, selected.
  DeviceList applications = applicationList(noServer, L"");
  EXPECT_EQ(applications.entries, texts({L"Select a running application"}));
  EXPECT_EQ(applications.selection, 0);
}

TEST(AudioLists, PlaybackDevicesByNameWithTheSavedOneSelected) {
  const auto sinks = [] {
    return std::vector<PlaybackDevice>{{L"sink.a", L"Speakers"}, {L"sink.b", L"Headphones"}};
  };
  DeviceList list = playbackList(sinks, L"sink.b");
  EXPECT_EQ(list.entries, texts({L"Default playback device", L"Speakers", L"Headphones"}));
  EXPECT_EQ(list.selection, 2);
  list = playbackList(sinks, L"");
  EXPECT_EQ(list.selection, 0);
  EXPECT_EQ(list.valueAt(0), L"");
}

TEST(AudioLists, ApplicationsSharingANameAppearByIdentifierAndClosedOnesStay) {
  const auto running = [] {
    return std::vector<PlaybackDevice>{{L"/usr/bin/firefox", L"firefox"},
                                       {L"/opt/a/player", L"player"},
                                       {L"/opt/b/player", L"player"}};
  };
  // The two applications named player would look alike, so both show their identifiers, while
  // firefox, alone with its name, keeps the name.
  DeviceList list = applicationList(running, L"/opt/b/player");
  EXPECT_EQ(list.entries, texts({L"Select a running application", L"firefox", L"/opt/a/player",
                                 L"/opt/b/player"}));
  EXPECT_EQ(list.selection, 3);

  list = applicationList(running, L"/usr/bin/sdr");
  // A saved application that is not running is appended as its identifier, marked closed.
  EXPECT_EQ(list.entries.back(), "/usr/bin/sdr (closed)");
  EXPECT_EQ(list.valueAt(list.selection), L"/usr/bin/sdr");
}

}  // namespace
}  // namespace kestrune
