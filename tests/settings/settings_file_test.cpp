/*
 * Checks reading and writing AppSettings through the configuration object that openSettingsFile
 * opens on settings.ini in a fresh folder per test. readFile stores raw bytes and reads them back,
 * expectReads compares each result with a default record changed by the case's expect function,
 * and writeFile writes a record and flushes it. Case tables cover clamped, listed, flag and text
 * keys, keys with their own rules, damaged and oddly encoded files, the exact default text, random
 * round trips, and that reading neither creates nor rewrites the file. SetUp and TearDown require
 * that the toolkit reported nothing during each test.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <wx/mstream.h>
#include <wx/sstream.h>

#include "settings/callsign_rules.h"
#include "settings/settings_location.h"
#include "toolkit_environment.h"

namespace kestrune {

// Failures show the record as the settings file would hold it.
void PrintTo(const AppSettings& settings, std::ostream* out) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so it sits in kestrune outside the
  // unnamed namespace; an empty memory stream gives a configuration with no entries, so Save
  // renders only what writeAppSettings put in.
  wxMemoryInputStream nothing(nullptr, 0);
  wxFileConfig config(nothing);
  writeAppSettings(config, settings);
  wxStringOutputStream text;
  config.Save(text);
  *out << "\n" << text.GetString().utf8_str();
}

namespace {

using Adjust = std::function<void(AppSettings&)>;

struct ReadCase {
  std::string file;  // settings.ini bytes
  Adjust expect;     // turns AppSettings() into the expected record
  std::string label;
};

// Joins the parts with a NUL byte, at which a std::string built from a plain literal would stop.
std::string withNul(const std::string& before, const std::string& after) {
  return before + '\0' + after;
}

enum class ByteOrder { Little, Big };

// `units` as code units of `width` bytes each, after the byte-order mark; the units need not be
// valid characters.
std::string encodedWithByteOrderMark(const std::u32string& units, std::size_t width,
                                     ByteOrder order) {
  std::string bytes;
  const auto put = [&](char32_t unit) {
    for (std::size_t i = 0; i < width; ++i) {
      // Little-endian puts the lowest byte first: with width 2 the mark U+FEFF becomes FF FE and
      // big-endian FE FF; with width 4, 0x110000 little-endian becomes 00 00 11 00.
      const std::size_t shift = 8 * (order == ByteOrder::Little ? i : width - 1 - i);
      bytes += static_cast<char>((unit >> shift) & 0xff);
    }
  };
  put(U'\xfeff');
  for (const char32_t unit : units) put(unit);
  return bytes;
}

std::u32string units(const std::string& ascii) {
  // Each ASCII byte becomes one code unit of the same value.
  return std::u32string(ascii.begin(), ascii.end());
}

std::string utf16WithByteOrderMark(const std::string& ascii) {
  return encodedWithByteOrderMark(units(ascii), 2, ByteOrder::Little);
}

// A section the program never reads, holding `unit` amid ASCII, before a readable pitch.
std::string foreignEntryWith(char32_t unit, std::size_t width, ByteOrder order) {
  // The unit sits between a and b in Note, and Pitch=700 follows, so a case shows whether a bad
  // unit spoils only its own entry.
  return encodedWithByteOrderMark(
      units("[Foreign]\nNote=a") + unit + units("b\n[Receiver]\nPitch=700\n"), width, order);
}

// "[Section]\nEntry=text\n" for an absolute key "/Section/Entry".
std::string entryLine(const std::string& key, const std::string& text) {
  const auto slash = key.find('/', 1);
  // For /Receiver/Pitch the second slash is at index 9, so the section is Receiver and the entry
  // Pitch.
  return "[" + key.substr(1, slash - 1) + "]\n" + key.substr(slash + 1) + "=" + text + "\n";
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = freshFolder();
    // Drains reports left by earlier tests so TearDown sees only this test's.
    takeToolkitReports();
  }
  void TearDown() override { EXPECT_EQ(takeToolkitReports(), std::vector<std::string>{}); }

  std::filesystem::path settingsPath() const { return folder_ / "settings.ini"; }

  AppSettings readFile(const std::string& bytes) {
    writeFileBytes(settingsPath(), bytes);
    // A new configuration is opened for each read, so it parses the bytes just written.
    return readAppSettings(*openSettingsFile(folder_).config);
  }

  void expectReads(const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
      AppSettings expected;
      // A null expect keeps the default record: the entry under test must be ignored.
      if (c.expect) c.expect(expected);
      EXPECT_EQ(readFile(c.file), expected) << c.label << "\n" << c.file;
    }
  }

  void writeFile(const AppSettings& settings) {
    const auto config = openSettingsFile(folder_).config;
    writeAppSettings(*config, settings);
    ASSERT_TRUE(config->Flush());
  }

  std::filesystem::path folder_;
};

// An integer key with its range; `set` stores a value into the record.
struct IntKey {
  std::string key;
  std::int64_t lo;
  std::int64_t hi;
  std::function<void(AppSettings&, std::int64_t)> set;
};

template <class Field>
std::function<void(AppSettings&, std::int64_t)> setter(Field AppSettings::*field) {
  // Stores the value through a pointer to member after casting it to the field's type; the
  // two-level form reaches a field inside one of AppSettings' parts.
  return [field](AppSettings& s, std::int64_t v) { s.*field = static_cast<Field>(v); };
}
template <class Part, class Field>
std::function<void(AppSettings&, std::int64_t)> setter(Part AppSettings::*part,
                                                       Field Part::*field) {
  return
      [part, field](AppSettings& s, std::int64_t v) { (s.*part).*field = static_cast<Field>(v); };
}

// Readable values outside the range clamp to the nearer edge rather than falling back to the
// default.
const std::vector<IntKey> clampedKeys{
    {"/Receiver/Pitch", 0, 3000, setter(&AppSettings::pitch)},
    {"/Radio/Port", 1, 65535, setter(&AppSettings::radio, &RadioSettings::port)},
    {"/Radio/Rig", 1, 2, setter(&AppSettings::radio, &RadioSettings::rig)},
    {"/Radio/N1mmPort", 1, 65535, setter(&AppSettings::radio, &RadioSettings::n1mmPort)},
    {"/Radio/N1mmRadio", 1, 2, setter(&AppSettings::radio, &RadioSettings::n1mmRadio)},
    {"/SdrConsole/Port", 1, 65535, setter(&AppSettings::sdrConsole, &SdrConsoleSettings::port)},
    {"/SdrConsole/Listener", 1, 65535,
     setter(&AppSettings::sdrConsole, &SdrConsoleSettings::listener)},
    {"/TCI/Port", 1, 65535,
     [](AppSettings& s, std::int64_t v) { s.tci.port = static_cast<std::uint16_t>(v); }},
    {"/TCI/Receiver", 0, 1, setter(&AppSettings::tci, &TciSettings::receiver)},
    {"/Network/Port", 1, 65535, setter(&AppSettings::network, &NetworkSettings::port)},
    {"/Network/TCISpotPort", 1, 65535,
     [](AppSettings& s, std::int64_t v) {
       // This port sits two members deep, beyond what setter reaches.
       s.network.tciSpotEndpoint.port = static_cast<std::uint16_t>(v);
     }},
    {"/Network/DestinationPort", 1, 65535,
     setter(&AppSettings::network, &NetworkSettings::destinationPort)},
    {"/Calls/Validation", 0, 3, setter(&AppSettings::calls, &CallsSettings::validation)},
    {"/Calls/HoldSeconds", 1, 3600, setter(&AppSettings::calls, &CallsSettings::holdSeconds)},
    {"/Misc/Region", 1, 3, setter(&AppSettings::misc, &MiscSettings::region)},
    {"/Misc/MaxDecoders", 1, 128, setter(&AppSettings::misc, &MiscSettings::maxDecoders)},
};

// Entries that are no readable 32-bit integer; each must give the default.
const std::vector<std::string> unreadableIntegers{
    "",
    "abc",
    "12abc",
    "1.5",
    "0x10",
    "1e3",
    "--1",
    "+-1",
    "4294967296",
    "-2147483649",
    "99999999999999999999",
    "\xd9\xa3",  // an Arabic-Indic digit three
};

TEST_F(SettingsFile, ClampedIntegerKeysAbsentInRangeBelowAboveAndMalformed) {
  for (const auto& k : clampedKeys) {
    // Per key: absent, both edges, one past each, the 32-bit extremes (read and clamped) and a
    // leading plus; 4294967296 and -2147483649 among the malformed texts lie just outside what 32
    // bits hold, so unlike 2147483647 they give the default instead of clamping.
    std::vector<ReadCase> cases{
        {"", nullptr, k.key + " absent"},
        {entryLine(k.key, std::to_string(k.lo)), [&](AppSettings& s) { k.set(s, k.lo); },
         k.key + " low edge"},
        {entryLine(k.key, std::to_string(k.hi)), [&](AppSettings& s) { k.set(s, k.hi); },
         k.key + " high edge"},
        {entryLine(k.key, std::to_string(k.lo - 1)), [&](AppSettings& s) { k.set(s, k.lo); },
         k.key + " below"},
        {entryLine(k.key, std::to_string(k.hi + 1)), [&](AppSettings& s) { k.set(s, k.hi); },
         k.key + " above"},
        {entryLine(k.key, "-2147483648"), [&](AppSettings& s) { k.set(s, k.lo); },
         k.key + " lowest int"},
        {entryLine(k.key, "2147483647"), [&](AppSettings& s) { k.set(s, k.hi); },
         k.key + " highest int"},
        {entryLine(k.key, "+" + std::to_string(k.hi)), [&](AppSettings& s) { k.set(s, k.hi); },
         k.key + " plus sign"},
    };
    for (const auto& text : unreadableIntegers) {
      cases.push_back({entryLine(k.key, text), nullptr, k.key + " malformed '" + text + "'"});
    }
    expectReads(cases);
  }
}

// Keys that keep a value only when it is one of a list; anything else gives the default.
struct ListedKey {
  std::string key;
  std::vector<int> kept;
  std::vector<std::string> refused;
  std::function<void(AppSettings&, std::int64_t)> set;
};

TEST_F(SettingsFile, ListedIntegerKeysKeepOnlyTheirValues) {
  // A value outside its list falls back to the default instead of moving to a neighbour, so 44000
  // and 384000 are refused as audio rates; kept values come from audioSampleRates and the TCI rate
  // arrays.
  const std::vector<ListedKey> keys{
      {"/Receiver/Mode", {0, 1, 2, 3, 4}, {"-1", "5", "7"}, setter(&AppSettings::mode)},
      {"/Radio/Backend",
       {0, 1, 2, 3, 4},
       {"-1", "5"},
       setter(&AppSettings::radio, &RadioSettings::backend)},
      {"/Receiver/SampleRate",
       {audioSampleRates.begin(), audioSampleRates.end()},
       {"44000", "0", "-48000", "384000"},
       setter(&AppSettings::sampleRate)},
      {"/TCI/AFSampleRate",
       {tciAfSampleRates.begin(), tciAfSampleRates.end()},
       {"44100", "96000", "0"},
       setter(&AppSettings::tci, &TciSettings::afSampleRate)},
      {"/TCI/IQSampleRate",
       {tciIqSampleRates.begin(), tciIqSampleRates.end()},
       {"8000", "44100", "768000"},
       setter(&AppSettings::tci, &TciSettings::iqSampleRate)},
  };
  for (const auto& k : keys) {
    std::vector<ReadCase> cases{{"", nullptr, k.key + " absent"}};
    for (const int value : k.kept) {
      cases.push_back({entryLine(k.key, std::to_string(value)),
                       [&k, value](AppSettings& s) { k.set(s, value); },
                       k.key + " kept " + std::to_string(value)});
    }
    for (const auto& text : k.refused)
      cases.push_back({entryLine(k.key, text), nullptr, k.key + " refused " + text});
    for (const auto& text : unreadableIntegers)
      cases.push_back({entryLine(k.key, text), nullptr, k.key + " malformed"});
    expectReads(cases);
  }
  // The two TCI rates are judged independently.
  expectReads({{"[TCI]\nAFSampleRate=12000\nIQSampleRate=44100\n",
                [](AppSettings& s) { s.tci.afSampleRate = 12000; }, "AF kept, IQ refused"}});
}

struct FlagKey {
  std::string key;
  std::function<bool&(AppSettings&)> field;
};

TEST_F(SettingsFile, FlagKeysReadZeroAsFalseAndOtherNumbersAsTrue) {
  // Zero reads as false and any other readable 32-bit integer, negatives included, as true; a word
  // or an out-of-range number leaves the default.
  const std::vector<FlagKey> keys{
      {"/Receiver/LowerSideband", [](AppSettings& s) -> bool& { return s.lowerSideband; }},
      {"/Network/Telnet", [](AppSettings& s) -> bool& { return s.network.telnet; }},
      {"/Network/RequirePassword",
       [](AppSettings& s) -> bool& { return s.network.requirePassword; }},
      {"/Network/CQOnly", [](AppSettings& s) -> bool& { return s.network.cqOnly; }},
      {"/Network/TCISpots", [](AppSettings& s) -> bool& { return s.network.tciSpots; }},
      {"/Network/TCISpotUseReceiver",
       [](AppSettings& s) -> bool& { return s.network.tciSpotUseReceiver; }},
      {"/Network/Commands", [](AppSettings& s) -> bool& { return s.network.commands; }},
      {"/Network/RestrictUser", [](AppSettings& s) -> bool& { return s.network.restrictUser; }},
      {"/Network/Spectrum", [](AppSettings& s) -> bool& { return s.network.spectrum; }},
      {"/Calls/LoggerColors", [](AppSettings& s) -> bool& { return s.calls.loggerColors; }},
      {"/Misc/Adaptive", [](AppSettings& s) -> bool& { return s.misc.adaptive; }},
      {"/Misc/CWOnly", [](AppSettings& s) -> bool& { return s.misc.cwOnly; }},
      {"/Misc/DisableAnimation", [](AppSettings& s) -> bool& { return s.misc.disableAnimation; }},
  };
  for (const auto& k : keys) {
    const auto setTo = [&k](bool value) {
      // Returns an expect function that writes value through the key's field accessor.
      return [&k, value](AppSettings& s) { k.field(s) = value; };
    };
    std::vector<ReadCase> cases{
        {"", nullptr, k.key + " absent"},
        {entryLine(k.key, "0"), setTo(false), k.key + " 0"},
        {entryLine(k.key, "1"), setTo(true), k.key + " 1"},
        {entryLine(k.key, "2"), setTo(true), k.key + " 2"},
        {entryLine(k.key, "-1"), setTo(true), k.key + " -1"},
        {entryLine(k.key, "true"), nullptr, k.key + " word"},
        // Would be true if cut to its low 32 bits; beyond 32 bits it is unreadable.
        {entryLine(k.key, "4294967297"), nullptr, k.key + " beyond 32 bits"},
    };
    for (const auto& text : unreadableIntegers)
      cases.push_back({entryLine(k.key, text), nullptr, k.key + " malformed"});
    expectReads(cases);
  }
}

struct TextKey {
  std::string key;
  std::function<void(AppSettings&, const std::string&)> set;  // from UTF-8
};

std::function<void(AppSettings&, const std::string&)> wideSetter(
    std::function<std::wstring&(AppSettings&)> field) {
  return [field](AppSettings& s, const std::string& text) {
    // Wide fields hold the text converted from UTF-8; narrow fields hold the UTF-8 bytes
    // unchanged.
    field(s) = wxString::FromUTF8(text).ToStdWstring();
  };
}
std::function<void(AppSettings&, const std::string&)> narrowSetter(
    std::function<std::string&(AppSettings&)> field) {
  return [field](AppSettings& s, const std::string& text) { field(s) = text; };
}

TEST_F(SettingsFile, TextKeysReadAsWritten) {
  const std::vector<TextKey> keys{
      {"/Receiver/InputName",
       wideSetter([](AppSettings& s) -> std::wstring& { return s.inputName; })},
      {"/Receiver/PlaybackId",
       wideSetter([](AppSettings& s) -> std::wstring& { return s.playbackId; })},
      {"/Receiver/PlaybackApplication",
       wideSetter([](AppSettings& s) -> std::wstring& { return s.playbackApplication; })},
      {"/Radio/Host", wideSetter([](AppSettings& s) -> std::wstring& { return s.radio.host; })},
      {"/SdrConsole/Host",
       wideSetter([](AppSettings& s) -> std::wstring& { return s.sdrConsole.host; })},
      {"/SdrConsole/DllPath",
       wideSetter([](AppSettings& s) -> std::wstring& { return s.sdrConsole.dllPath; })},
      {"/Calls/MasterFile",
       wideSetter([](AppSettings& s) -> std::wstring& { return s.calls.masterFile; })},
      {"/TCI/Host", narrowSetter([](AppSettings& s) -> std::string& { return s.tci.host; })},
      {"/Operator/Name",
       narrowSetter([](AppSettings& s) -> std::string& { return s.station.name; })},
      {"/Operator/QTH", narrowSetter([](AppSettings& s) -> std::string& { return s.station.qth; })},
      {"/Operator/Grid",
       narrowSetter([](AppSettings& s) -> std::string& { return s.station.grid; })},
      {"/Network/BindAddress",
       narrowSetter([](AppSettings& s) -> std::string& { return s.network.bindAddress; })},
      {"/Network/Password",
       narrowSetter([](AppSettings& s) -> std::string& { return s.network.password; })},
      {"/Network/TCISpotHost",
       narrowSetter([](AppSettings& s) -> std::string& { return s.network.tciSpotEndpoint.host; })},
      {"/Network/CommandUser",
       narrowSetter([](AppSettings& s) -> std::string& { return s.network.commandUser; })},
      {"/Network/SpectrumName",
       narrowSetter([](AppSettings& s) -> std::string& { return s.network.spectrumName; })},
      {"/Network/Destination",
       narrowSetter([](AppSettings& s) -> std::string& { return s.network.destination; })},
  };
  // Variable references, separators and multi-byte UTF-8, including a four-byte sequence, must
  // come back literally: nothing expanded, cut at a separator or lost in conversion; the Latin-1
  // case below expects narrow fields to receive the UTF-8 form, not the file's byte.
  const std::vector<std::string> texts{"", "x y", "$HOME/${USER}%PATH%",
                                       "Jürgen 日本 \xf0\x9d\x84\x9e", "a=b;c#d"};
  for (const auto& k : keys) {
    std::vector<ReadCase> cases{{"", nullptr, k.key + " absent"}};
    for (const auto& text : texts) {
      cases.push_back({entryLine(k.key, text), [&k, text](AppSettings& s) { k.set(s, text); },
                       k.key + " '" + text + "'"});
    }
    // A Latin-1 file is still readable: the byte E9 is the letter e acute.
    cases.push_back({entryLine(k.key, "Caf\xe9"), [&k](AppSettings& s) { k.set(s, "Caf\xc3\xa9"); },
                     k.key + " Latin-1"});
    expectReads(cases);
  }
}

// AudioSource decides when it holds 0, 1 or 2; when absent, unreadable or out of range, a nonzero
// DesktopAudio selects desktop playback, otherwise the default stays, and a DesktopAudio beyond 32
// bits counts as absent. FilterBandwidth keeps 0 as no filter, raises 1..199 to 200, lowers
// anything above 2900 to 2900 and replaces negatives with the default.
TEST_F(SettingsFile, KeysWithTheirOwnRules) {
  // CenterHz keeps whole numbers from 1 to 100000000000 and drops zero, negatives, exponents,
  // fractions, units and values beyond 64 bits; Language keeps only system, en and zh_CN in that
  // exact case; Callsign loses its surrounding quotes and is trimmed and capitalised.
  expectReads({
      {"[Receiver]\nDesktopAudio=1\n",
       [](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; }, "legacy desktop flag"},
      {"[Receiver]\nDesktopAudio=1\nAudioSource=5\n",
       [](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; }, "bad source, desktop"},
      {"[Receiver]\nDesktopAudio=0\nAudioSource=5\n", nullptr, "bad source, no desktop"},
      {"[Receiver]\nDesktopAudio=1\nAudioSource=0\n", nullptr, "source wins"},
      {"[Receiver]\nAudioSource=2\n",
       [](AppSettings& s) { s.audioSource = AudioSource::ApplicationPlayback; }, "application"},
      {"[Receiver]\nAudioSource=1\n",
       [](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; }, "desktop"},
      {"[Receiver]\nAudioSource=-1\n", nullptr, "below"},
      {"[Receiver]\nAudioSource=x\nDesktopAudio=7\n",
       [](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; }, "malformed source"},
      {"[Receiver]\nDesktopAudio=4294967297\n", nullptr, "desktop beyond 32 bits"},

      {"[Receiver]\nFilterBandwidth=50\n", [](AppSettings& s) { s.filterBandwidth = 200; },
       "50 widened"},
      {"[Receiver]\nFilterBandwidth=1\n", [](AppSettings& s) { s.filterBandwidth = 200; },
       "1 widened"},
      {"[Receiver]\nFilterBandwidth=199\n", [](AppSettings& s) { s.filterBandwidth = 200; },
       "199 widened"},
      {"[Receiver]\nFilterBandwidth=200\n", [](AppSettings& s) { s.filterBandwidth = 200; }, "200"},
      {"[Receiver]\nFilterBandwidth=2900\n", [](AppSettings& s) { s.filterBandwidth = 2900; },
       "2900"},
      {"[Receiver]\nFilterBandwidth=5000\n", [](AppSettings& s) { s.filterBandwidth = 2900; },
       "above"},
      {"[Receiver]\nFilterBandwidth=-5\n", nullptr, "below"},
      {"[Receiver]\nFilterBandwidth=0\n", nullptr, "0 stays"},
      {"[Receiver]\nFilterBandwidth=wide\n", nullptr, "malformed"},

      {"[Receiver]\nCenterHz=14030000\n", [](AppSettings& s) { s.centerHz = 14'030'000; },
       "centre kept"},
      {"[Receiver]\nCenterHz=1\n", [](AppSettings& s) { s.centerHz = 1; }, "lowest centre"},
      {"[Receiver]\nCenterHz=100000000000\n", [](AppSettings& s) { s.centerHz = 100'000'000'000; },
       "100 GHz"},
      {"[Receiver]\nCenterHz=100000000001\n", nullptr, "above 100 GHz"},
      {"[Receiver]\nCenterHz=0\n", nullptr, "zero"},
      {"[Receiver]\nCenterHz=-5\n", nullptr, "negative"},
      {"[Receiver]\nCenterHz=1e7\n", nullptr, "exponent"},
      {"[Receiver]\nCenterHz=14.03e6\n", nullptr, "fraction"},
      {"[Receiver]\nCenterHz=14030000Hz\n", nullptr, "unit"},
      {"[Receiver]\nCenterHz=99999999999999999999\n", nullptr, "beyond 64 bits"},

      {"[Misc]\nLanguage=en\n", [](AppSettings& s) { s.misc.language = "en"; }, "en"},
      {"[Misc]\nLanguage=zh_CN\n", [](AppSettings& s) { s.misc.language = "zh_CN"; }, "zh_CN"},
      {"[Misc]\nLanguage=system\n", nullptr, "system"},
      {"[Misc]\nLanguage=EN\n", nullptr, "upper case"},
      {"[Misc]\nLanguage=de\n", nullptr, "unknown"},
      {"[Misc]\nLanguage=\n", nullptr, "empty"},

      {"[Operator]\nCallsign=\"  dl1abc \"\n",
       [](AppSettings& s) { s.station.callsign = "DL1ABC"; }, "normalised"},
      {"[Operator]\nCallsign=w1aw/p\n", [](AppSettings& s) { s.station.callsign = "W1AW/P"; },
       "portable"},
      {"[Operator]\nCallsign=\n", nullptr, "empty"},
  });
}

TEST_F(SettingsFile, DefaultRecordIsWrittenAsTheGoldenText) {
  writeFile(AppSettings());
  // Compared byte for byte, so section order, key order, LF line ends and the written form of
  // every default are fixed here; every key is written even when it holds its default.
  EXPECT_EQ(fileBytes(settingsPath()),
            "[Receiver]\n"
            "Mode=0\n"
            "InputName=\n"
            "AudioSource=0\n"
            "DesktopAudio=0\n"
            "PlaybackId=\n"
            "PlaybackApplication=\n"
            "SampleRate=48000\n"
            "Pitch=600\n"
            "FilterBandwidth=0\n"
            "LowerSideband=0\n"
            "CenterHz=0\n"
            "[Radio]\n"
            "Backend=0\n"
            "Host=127.0.0.1\n"
            "Port=4532\n"
            "Rig=1\n"
            "N1mmPort=12060\n"
            "N1mmRadio=1\n"
            "[SdrConsole]\n"
            "Host=127.0.0.1\n"
            "Port=50050\n"
            "Listener=50051\n"
            "DllPath=\n"
            "[TCI]\n"
            "Host=127.0.0.1\n"
            "Port=40001\n"
            "Receiver=0\n"
            "AFSampleRate=48000\n"
            "IQSampleRate=48000\n"
            "[Operator]\n"
            "Callsign=\n"
            "Name=\n"
            "QTH=\n"
            "Grid=\n"
            "[Network]\n"
            "Telnet=0\n"
            "BindAddress=127.0.0.1\n"
            "Port=7300\n"
            "RequirePassword=0\n"
            "Password=\n"
            "CQOnly=0\n"
            "TCISpots=0\n"
            "TCISpotUseReceiver=1\n"
            "TCISpotHost=127.0.0.1\n"
            "TCISpotPort=40001\n"
            "Commands=0\n"
            "RestrictUser=0\n"
            "CommandUser=\n"
            "Spectrum=0\n"
            "SpectrumName=Kestrune\n"
            "Destination=127.0.0.1\n"
            "DestinationPort=13064\n"
            "[Calls]\n"
            "Validation=1\n"
            "MasterFile=\n"
            "LoggerColors=0\n"
            "HoldSeconds=60\n"
            "[Misc]\n"
            "Region=1\n"
            "MaxDecoders=32\n"
            "Adaptive=1\n"
            "CWOnly=0\n"
            "DisableAnimation=0\n"
            "Language=system\n");
  // The written defaults must also read back as the default record.
  EXPECT_EQ(readAppSettings(*openSettingsFile(folder_).config), AppSettings());
}

TEST_F(SettingsFile, DesktopFlagIsWrittenExactlyForDesktopPlayback) {
  for (const auto source : {AudioSource::RecordingDevice, AudioSource::DesktopPlayback,
                            AudioSource::ApplicationPlayback}) {
    AppSettings settings;
    settings.audioSource = source;
    writeFile(settings);
    const auto config = openSettingsFile(folder_).config;
    // The fallback -1 would show an absent key: DesktopAudio is written for every source, 1 only
    // for desktop playback.
    EXPECT_EQ(config->ReadLong("/Receiver/DesktopAudio", -1),
              source == AudioSource::DesktopPlayback ? 1 : 0);
    EXPECT_EQ(readAppSettings(*config), settings);
  }
}

TEST_F(SettingsFile, ReadingLeavesTheFileAlone) {
  const std::string messy =
      "; written by hand\n"
      "[Receiver]\n"
      "Mode = 9\n"
      "Pitch=-20\n"
      "Pitch=700\n"
      "garbage\n"
      "=orphan\n"
      "[Network\n"
      "Port=70000\n";
  writeFileBytes(settingsPath(), messy);
  struct stat before {};
  ASSERT_EQ(stat(settingsPath().c_str(), &before), 0);
  {
    const auto config = openSettingsFile(folder_).config;
    // The configuration is destroyed at the closing brace, where wxFileConfig flushes pending
    // changes; reading leaves none, so the hand-written bytes, duplicates and damaged lines
    // included, survive exactly.
    readAppSettings(*config);
  }
  EXPECT_EQ(fileBytes(settingsPath()), messy);

  const auto emptyFolder = freshFolder();
  readAppSettings(*openSettingsFile(emptyFolder).config);
  // Reading from a folder without settings.ini must not create the file.
  EXPECT_FALSE(std::filesystem::exists(emptyFolder / "settings.ini"));
}

TEST_F(SettingsFile, KeysOfOtherOwnersSurviveAWrite) {
  writeFileBytes(settingsPath(),
                 "[Receiver]\nInputGainDb=-7\nMode=3\n"
                 "[Waterfall]\nBrightness=70\nContrast=30\nGamma=55\nColor=0\nHzPerPixel=12\n");
  AppSettings settings;
  settings.mode = ReceiverMode::TciIq;
  settings.station.callsign = "DL1ABC";
  // writeAppSettings changes only its own keys: InputGainDb in the shared Receiver section and the
  // whole Waterfall section keep their values.
  writeFile(settings);
  const auto config = openSettingsFile(folder_).config;
  EXPECT_EQ(config->ReadLong("/Receiver/InputGainDb", 0), -7);
  EXPECT_EQ(config->ReadLong("/Waterfall/Brightness", 0), 70);
  EXPECT_EQ(config->ReadLong("/Waterfall/Contrast", 0), 30);
  EXPECT_EQ(config->ReadLong("/Waterfall/Gamma", 0), 55);
  EXPECT_EQ(config->ReadLong("/Waterfall/Color", 1), 0);
  EXPECT_EQ(config->ReadLong("/Waterfall/HzPerPixel", 0), 12);
  EXPECT_EQ(readAppSettings(*config), settings);
}

// Random in-range records from a fixed seed, with texts that a configuration file could
// mangle: variable references, escapes, quotes, separators, line ends, edge spaces and
// characters outside the Basic Multilingual Plane.
class RandomSettings {
 public:
  explicit RandomSettings(std::uint32_t seed) : random_(seed) {}

  AppSettings next() {
    AppSettings s;
    // Every value stays inside what reading keeps, so the round trip can be exact.
    s.mode = static_cast<ReceiverMode>(between(0, 4));
    s.inputName = wide();
    s.audioSource = static_cast<AudioSource>(between(0, 2));
    s.playbackId = wide();
    s.playbackApplication = wide();
    s.sampleRate = audioSampleRates[between(0, audioSampleRates.size() - 1)];
    // Braced initialisers are evaluated left to right, so draws come in a fixed order, and they
    // follow the member order of each settings struct, so reordering members shifts which value
    // lands where.
    s.radio = {static_cast<RadioBackend>(between(0, 4)), wide(), port(),
               static_cast<int>(between(1, 2)),          port(), static_cast<int>(between(1, 2))};
    s.sdrConsole = {wide(), port(), port(), wide()};
    s.tci.host = narrow();
    s.tci.port = port();
    s.tci.receiver = static_cast<int>(between(0, 1));
    // Indices 0..3 need both TCI rate arrays to hold at least four rates.
    s.tci.afSampleRate = tciAfSampleRates[between(0, 3)];
    s.tci.iqSampleRate = tciIqSampleRates[between(0, 3)];
    s.pitch = static_cast<int>(between(0, 3000));
    // Only 0 or 200..2900, since reading widens or lowers other bandwidths.
    s.filterBandwidth = flag() ? 0 : static_cast<int>(between(200, 2900));
    s.lowerSideband = flag();
    s.centerHz = flag() ? 0 : between(1, 100'000'000'000);
    // The callsign is normalised first because reading normalises it; raw text would not
    // round-trip.
    s.station = {normalizeCall(narrow()), narrow(), narrow(), narrow()};
    auto& n = s.network;
    n.telnet = flag();
    n.requirePassword = flag();
    n.cqOnly = flag();
    n.commands = flag();
    n.restrictUser = flag();
    n.port = port();
    n.bindAddress = narrow();
    n.password = narrow();
    n.commandUser = narrow();
    n.spectrum = flag();
    n.spectrumName = narrow();
    n.destination = narrow();
    n.destinationPort = port();
    n.tciSpots = flag();
    n.tciSpotUseReceiver = flag();
    n.tciSpotEndpoint = {narrow(), port()};
    s.calls = {static_cast<ValidationLevel>(between(0, 3)), wide(), flag(),
               static_cast<int>(between(1, 3600))};
    const char* const languages[] = {"system", "en", "zh_CN"};
    s.misc = {
        static_cast<int>(between(1, 3)), static_cast<int>(between(1, 128)), flag(), flag(), flag(),
        languages[between(0, 2)]};
    return s;
  }

 private:
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    // Both bounds are inclusive.
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random_);
  }
  bool flag() { return between(0, 1) == 1; }
  // Ports 1..65535, matching the clamp range of the port keys.
  std::uint16_t port() { return static_cast<std::uint16_t>(between(1, 65535)); }

  std::string narrow() {
    static const std::vector<std::string> pieces{"a",
                                                 "Z",
                                                 "7",
                                                 " ",
                                                 "  ",
                                                 "\t",
                                                 "$",
                                                 "$HOME",
                                                 "${X}",
                                                 "%",
                                                 "\\",
                                                 "\\n",
                                                 "\"",
                                                 "'",
                                                 "=",
                                                 ";",
                                                 "#",
                                                 "[",
                                                 "]",
                                                 "/",
                                                 "\n",
                                                 "\r",
                                                 "\xc3\xa9",
                                                 "\xe6\x97\xa5",
                                                 "\xf0\x9d\x84\x9e",
                                                 "\xd0\x96"};
    std::string text;
    // Zero to 12 pieces, so empty texts and texts starting or ending with spaces, tabs or line
    // ends all occur.
    const auto count = between(0, 12);
    for (std::int64_t i = 0; i < count; ++i) text += pieces[between(0, pieces.size() - 1)];
    return text;
  }
  // The same UTF-8 pieces converted to a wide string for the wide fields.
  std::wstring wide() { return wxString::FromUTF8(narrow()).ToStdWstring(); }

  std::mt19937_64 random_;
};

TEST_F(SettingsFile, RandomInRangeRecordsRoundTripExactly) {
  // A fixed seed makes the 150 records the same on every run.
  RandomSettings random(20240611);
  for (int i = 0; i < 150; ++i) {
    const AppSettings settings = random.next();
    // Each round overwrites the same file, so a write must replace every earlier value, not just
    // add to it.
    writeFile(settings);
    ASSERT_EQ(readAppSettings(*openSettingsFile(folder_).config), settings)
        << "record " << i << "\n"
        << fileBytes(settingsPath());
  }
}

std::vector<ReadCase> damagedFiles() {
  // pitch(hz) builds an expect function that sets only the pitch.
  const auto pitch = [](int hz) { return [hz](AppSettings& s) { s.pitch = hz; }; };
  // Shared by the read test and the overwrite test. By these cases damaged lines are skipped and
  // good entries after them still read; entries under an unclosed or empty heading are lost until
  // the next valid heading; the last duplicate key wins and repeated sections merge; and Pitch
  // 4294967396 and SampleRate 4294975296, which are 2^32 plus 100 and 2^32 plus 8000, give
  // defaults rather than their truncated values.
  return {
      {"", nullptr, "empty"},
      {"\n\n\n", nullptr, "blank lines"},
      {"garbage\nmore garbage\n", nullptr, "garbage only"},
      {"garbage\n[Receiver]\nnonsense line\nPitch=700\n", pitch(700),
       "garbage around a good entry"},
      {"[Receiver]\n=orphan\nPitch=700\n", pitch(700), "entry without a name"},
      {"[Receiver\nPitch=700\n[Misc]\nRegion=2\n", [](AppSettings& s) { s.misc.region = 2; },
       "open heading"},
      {"[]\nPitch=700\n", nullptr, "empty heading"},
      {"[Receiver]\nPitch=700\nPitch=800\n", pitch(800), "duplicate key, the last one counts"},
      {"[Receiver]\nPitch=700\n[Receiver]\nSampleRate=44100\n",
       [](AppSettings& s) {
         s.pitch = 700;
         s.sampleRate = 44100;
       },
       "duplicate section"},
      {"\xef\xbb\xbf[Receiver]\nPitch=700\n", pitch(700), "UTF-8 byte-order mark"},
      {"[Operator]\nName=J\xf6rg\n[Receiver]\nPitch=700\n",
       [](AppSettings& s) {
         // The byte that is not UTF-8 is read as Latin-1 and kept in its two-byte UTF-8 form.
         s.station.name = "J\xc3\xb6rg";
         s.pitch = 700;
       },
       "Latin-1 bytes"},
      {"[Receiver]\r\nPitch=700\r\n", pitch(700), "CR LF line ends"},
      {"[Receiver]\nPitch=4294967396\nSampleRate=4294975296\n[Network]\nTelnet=4294967297\n",
       nullptr, "integers beyond 32 bits"},
      {"[Receiver]\nPitch=700\n" + std::string(100000, 'x') + "\n", pitch(700), "very long line"},
      {utf16WithByteOrderMark("[Receiver]\nPitch=700\n"), pitch(700),
       "UTF-16 with a byte-order mark"},
      {"\xff\xfe\xff", nullptr, "a byte-order mark and nothing else"},
      {foreignEntryWith(0x110000, 4, ByteOrder::Little), pitch(700),
       "UTF-32 with a value above U+10FFFF"},
      {foreignEntryWith(0x7fffffff, 4, ByteOrder::Big), pitch(700),
       "UTF-32 big-endian with the highest value"},
      {foreignEntryWith(0xdc00, 4, ByteOrder::Little), pitch(700), "UTF-32 with a surrogate"},
      {foreignEntryWith(0xd800, 2, ByteOrder::Little), pitch(700), "UTF-16 with a lone surrogate"},
      {foreignEntryWith(0xdfff, 2, ByteOrder::Big), pitch(700),
       "UTF-16 big-endian with a lone surrogate"},
      {"[Foreign]\nNote=\xed\xa0\x80\xc0\xaf\xf8\x88\x80\x80\x80\n[Receiver]\nPitch=700\n",
       pitch(700), "UTF-8 with an encoded surrogate, an overlong and a five-byte form"},
  };
}

TEST_F(SettingsFile, DamagedFilesGiveDefaultsOrTheReadableValues) { expectReads(damagedFiles()); }

TEST_F(SettingsFile, DamagedFilesCanBeWrittenOver) {
  AppSettings settings;
  settings.pitch = 650;
  settings.misc.language = "en";
  settings.network.password = "s3cret";
  settings.station.qth = "\xe6\x9d\xb1\xe4\xba\xac";  // outside Latin-1
  for (const auto& c : damagedFiles()) {
    writeFileBytes(settingsPath(), c.file);
    // writeFile opens the damaged file first, so writing must succeed whatever it held, UTF-16 and
    // UTF-32 text included, and leave a file that reads back exactly.
    writeFile(settings);
    EXPECT_EQ(readAppSettings(*openSettingsFile(folder_).config), settings) << c.label;
    // Reports are drained per case so any report names the damaged file that caused it.
    EXPECT_EQ(takeToolkitReports(), std::vector<std::string>{}) << c.label;
  }
}

TEST_F(SettingsFile, ACharacterUtf8CannotHoldIsReplacedInTheRewrittenFile) {
  // The foreign entry holds 0x110000, one past the highest Unicode code point, which UTF-8 cannot
  // encode.
  writeFileBytes(settingsPath(), foreignEntryWith(0x110000, 4, ByteOrder::Little));
  AppSettings settings;
  settings.pitch = 650;
  writeFile(settings);
  const std::string bytes = fileBytes(settingsPath());
  // The rewritten file keeps the foreign entry, with three replacement bytes in place of the unit
  // between a and b.
  EXPECT_NE(bytes.find("[Foreign]\nNote=a\xef\xbf\xbd"
                       "b\n"),
            std::string::npos)
      << bytes;
  EXPECT_EQ(readAppSettings(*openSettingsFile(folder_).config).pitch, 650);
}

TEST_F(SettingsFile, ASaveThatCannotBeWrittenIsReportedQuietly) {
  auto config = openSettingsFile(folder_).config;
  writeAppSettings(*config, AppSettings());
  // A directory at the file's path makes the save impossible.
  std::filesystem::create_directory(settingsPath());
  // Flush shows the failure only through its false result.
  EXPECT_FALSE(config->Flush());
  EXPECT_EQ(takeToolkitReports(), std::vector<std::string>{});
  // The toolkit tries once more as the object goes, and fails as quietly.
  config.reset();
  EXPECT_EQ(takeToolkitReports(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_directory(settingsPath()));
}

TEST_F(SettingsFile, ANulByteLosesNoEarlierEntry) {
  // The NUL sits inside the Name value after Pitch; entries before it must still be read.
  const AppSettings settings =
      readFile(withNul("[Receiver]\nPitch=700\n[Operator]\nName=Jo", "rg\n"));
  EXPECT_EQ(settings.pitch, 700);
}

TEST_F(SettingsFile, ADirectoryOrFifoInPlaceOfTheFileReadsAsDefaults) {
  std::filesystem::create_directory(settingsPath());
  // A directory in place of the file reads as defaults, as an absent file would.
  EXPECT_EQ(readAppSettings(*openSettingsFile(folder_).config), AppSettings());
  std::filesystem::remove(settingsPath());
  // Nothing ever writes to this FIFO, so opening the settings must not wait for a writer.
  ASSERT_EQ(mkfifo(settingsPath().c_str(), 0600), 0);
  EXPECT_EQ(readAppSettings(*openSettingsFile(folder_).config), AppSettings());
}

}  // namespace
}  // namespace kestrune
