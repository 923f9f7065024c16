// What an operator sees while the window receives a band of CW stations calling CQ: each
// station's call on its bandmap label beside its trace, and the calls in the Callsigns window.
// The sound comes from a private PulseAudio daemon's null sink that paplay plays a recording to.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cairo_display/bandmap_overlay.h"
#include "cairo_display/label_placement.h"
#include "main_window_fixture.h"
#include "sound_window_fixture.h"
#include "main_logic/commands_table.h"
#include "main_logic/waterfall_view.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"
#include "test_signal/wav_writer.h"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;
namespace signal = kestrune::test_signal;

constexpr int rate = SoundWindowTest::rate;
// The decoder's estimate of a station's pitch may be this far off.
constexpr int pitchTolerance = 20;

struct CallingStation {
  std::wstring call;
  double pitch;
  double wpm;
  double start;
};

const std::vector<CallingStation> stations = {
    {L"Q1ABC", 600.0, 28.0, 0.3},
    {L"Q5XY", 950.0, 26.0, 0.9},
    {L"Q7KLM", 1300.0, 30.0, 0.5},
    {L"Q3RT", 1700.0, 27.0, 1.2},
};

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Every station calls CQ and gives its call three times, over light noise.
signal::Mix bandRecording() {
  signal::MixSetup setup;
  setup.sampleRate = rate;
  setup.tailSeconds = 2.5;
  for (const CallingStation& s : stations) {
    const std::string call = narrow(s.call);
    setup.stations.push_back({.text = "CQ CQ DE " + call + " " + call + " " + call + " K",
                              .wpm = s.wpm,
                              .frequencyHz = s.pitch,
                              .amplitude = 0.18,
                              .startSeconds = s.start});
  }
  setup.noise = signal::Noise{.snrDb = 24.0, .referenceAmplitude = 0.18};
  setup.seed = 11;
  return signal::synthesize(setup);
}

// The label the overlay draws for the station's channel, with that channel.
struct ShownLabel {
  BandmapLabelPlacement place;
  Channel channel;
  std::wstring caption;
};

std::optional<ShownLabel> labelOf(const MainWindow& window, const CallingStation& station) {
  const BandmapLabelOptions options = window.labelOptions();
  const std::uint64_t highlighted =
      highlightedChannel(window.pin, window.selected, window.selectionLive);
  for (const BandmapLabelPlacement& place :
       placeBandmapLabels(window.layout, window.channels, highlighted, options)) {
    const Channel& channel = window.channels[place.index];
    const std::wstring caption(bandmapCaption(channel, options.mode));
    if (std::abs(channel.frequency - station.pitch) <= pitchTolerance &&
        caption.find(station.call) != std::wstring::npos) {
      return ShownLabel{place, channel, caption};
    }
  }
  return std::nullopt;
}

struct ListedCall {
  wxString frequency;
  wxString call;
};

std::vector<ListedCall> listedCalls(wxListCtrl& list) {
  std::vector<ListedCall> rows;
  for (long i = 0; i < list.GetItemCount(); ++i) {
    rows.push_back({list.GetItemText(i, 0), list.GetItemText(i, 1)});
  }
  return rows;
}

bool listed(wxListCtrl& list, const CallingStation& station) {
  const auto rows = listedCalls(list);
  return std::any_of(rows.begin(), rows.end(),
                     [&](const ListedCall& row) { return row.call == wxString(station.call); });
}

// What the window shows now, for a failure message.
std::string shownNow(const MainWindow& window) {
  std::ostringstream text;
  const BandmapLabelOptions options = window.labelOptions();
  for (const Channel& c : window.channels) {
    text << c.frequency << " Hz \"" << narrow(std::wstring(bandmapCaption(c, options.mode)))
         << "\" text \"" << narrow(c.text) << "\"\n";
  }
  if (window.callsList != nullptr) {
    for (const ListedCall& row : listedCalls(*window.callsList)) {
      text << "listed " << row.frequency.utf8_string() << " " << row.call.utf8_string() << "\n";
    }
  }
  return text.str();
}

// When each station's label and Callsigns row were seen while the test waited, and the longest
// text its channel decoded, for a failure message: the window may show nothing by the time the
// wait ends.
class StationLog {
 public:
  StationLog() : start(std::chrono::steady_clock::now()), seen(stations.size()) {}

  // Notes what the window shows now; whether it shows every station's label and row.
  bool note(const MainWindow& window, wxListCtrl& list) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    bool everyCall = true;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      const CallingStation& station = stations[i];
      Seen& s = seen[i];
      const bool labelled = labelOf(window, station).has_value();
      const bool inList = listed(list, station);
      if (labelled) s.label.include(now);
      if (inList) s.listed.include(now);
      everyCall = everyCall && labelled && inList;
      for (const Channel& c : window.channels) {
        const bool near = std::abs(c.frequency - station.pitch) <= pitchTolerance;
        if (near && c.text.size() > s.text.size()) s.text = c.text;
      }
    }
    return everyCall;
  }

  std::string text() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      const Seen& s = seen[i];
      out << narrow(stations[i].call) << ": label " << s.label.text() << ", listed "
          << s.listed.text() << ", decoded \"" << narrow(s.text) << "\"\n";
    }
    return out.str();
  }

 private:
  struct Span {
    std::optional<std::chrono::milliseconds> first;
    std::chrono::milliseconds last{};
    void include(std::chrono::milliseconds at) {
      if (!first) first = at;
      last = at;
    }
    std::string text() const {
      if (!first) return "never";
      return std::to_string(first->count()) + " to " + std::to_string(last.count()) + " ms";
    }
  };
  struct Seen {
    Span label;
    Span listed;
    std::wstring text;
  };

  std::chrono::steady_clock::time_point start;
  std::vector<Seen> seen;
};

// Pixels of the label's text box in the screenshot that stand out from the canvas background.
int inkedPixels(const wxImage& shot, wxPoint canvasAt, const BandmapLayout& layout, int labelY,
                const wxColour& background) {
  int inked = 0;
  for (int y = labelY - 5; y <= labelY + 4; ++y) {
    for (int x = layout.labelsLeft + 22; x < layout.labelsRight - 14; ++x) {
      const int sx = canvasAt.x + x;
      const int sy = canvasAt.y + y;
      const int difference = std::abs(shot.GetRed(sx, sy) - background.Red()) +
                             std::abs(shot.GetGreen(sx, sy) - background.Green()) +
                             std::abs(shot.GetBlue(sx, sy) - background.Blue());
      if (difference > 120) ++inked;
    }
  }
  return inked;
}

using ReceivingBand = SoundWindowTest;

TEST_F(ReceivingBand, LabelsAndTheCallsignsWindowShowEachStationsCall) {
  const OpenWindow& window = *opened;
  window.command(CommandId::Callsigns);
  ASSERT_NE(window->callsList, nullptr);
  // Beside the main window: without a window manager both would open at the top left.
  window->callsFrame->Move(window->GetScreenRect().GetRight() + 20, 0);

  // The band is played twice over. On a busy machine the sound may break (a late server, a
  // starved player) and garble a call in one pass; the other pass gives the decoder the whole
  // band again. Once every call is shown the wait ends, whichever pass it was.
  const signal::Mix mix = bandRecording();
  std::vector<std::int16_t> band = signal::toPcm16(mix.samples);
  const std::size_t passFrames = band.size();
  band.insert(band.end(), band.begin(), band.begin() + static_cast<std::ptrdiff_t>(passFrames));
  const auto wav = server.folder() / "band.wav";
  signal::writeWavPcm16(wav, band, 1, rate);
  const auto recordingLength = std::chrono::milliseconds(band.size() * 1000 / rate);
  StationLog log;
  TestProcess player = play(wav);
  window.command(CommandId::StartStop);
  ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].message;

  const auto everyCallShown = [&] { return log.note(*window, *window->callsList); };
  ASSERT_TRUE(pumpUntil(everyCallShown, recordingLength + 90s))
      << "while waiting, from the start of playback:\n"
      << log.text() << "at the end:\n"
      << shownNow(*window);
  SCOPED_TRACE("channels when the calls were shown:\n" + shownNow(*window));
  EXPECT_EQ(window->labelMode, BandmapLabelMode::VerifiedCalls);

  const FrequencyView& view = window->layout.view;
  for (const CallingStation& station : stations) {
    SCOPED_TRACE(narrow(station.call));
    const ShownLabel label = *labelOf(*window, station);
    // Beside its own trace, not pushed away, and naming no other station.
    EXPECT_EQ(label.place.anchorY, view.yAt(label.channel.frequency));
    EXPECT_EQ(label.place.labelY, label.place.anchorY);
    EXPECT_LE(std::abs(label.place.labelY - view.yAt(static_cast<int>(station.pitch))),
              pitchTolerance / view.hzPerPixel + 1);
    for (const CallingStation& other : stations) {
      if (&other != &station) {
        EXPECT_EQ(label.caption.find(other.call), std::wstring::npos);
      }
    }
  }

  // One Callsigns row per station, at its offset: in audio mode without a radio there is no radio
  // frequency to show.
  for (const CallingStation& station : stations) {
    SCOPED_TRACE(narrow(station.call));
    int rows = 0;
    for (const ListedCall& row : listedCalls(*window->callsList)) {
      if (row.call != wxString(station.call)) continue;
      ++rows;
      long hz = 0;
      ASSERT_TRUE(row.frequency.ToLong(&hz)) << row.frequency;
      EXPECT_LE(std::abs(hz - station.pitch), pitchTolerance);
    }
    EXPECT_EQ(rows, 1);
  }

  // The screen: each label's caption is drawn at its row in the label column. The canvas paints
  // at its own pace, so pictures are taken until every caption shows, and the last one is checked.
  const wxPoint canvasAt = window->canvas->GetScreenPosition() - window->GetScreenPosition();
  const auto captionShown = [&](const wxImage& picture, const CallingStation& station) {
    const auto label = labelOf(*window, station);
    return label && inkedPixels(picture, canvasAt, window->layout, label->place.labelY,
                                window->canvas->GetBackgroundColour()) > 20;
  };
  const wxImage shot =
      screenshotUntil(*window, "main_window_receiving_band", [&](const wxImage& picture) {
        return std::all_of(stations.begin(), stations.end(), [&](const CallingStation& station) {
          return captionShown(picture, station);
        });
      });
  saveScreenshot(*window->callsFrame, "callsigns_receiving_band");
  ASSERT_TRUE(shot.IsOk());
  for (const CallingStation& station : stations) {
    const auto label = labelOf(*window, station);
    ASSERT_TRUE(label.has_value()) << narrow(station.call);
    EXPECT_GT(inkedPixels(shot, canvasAt, window->layout, label->place.labelY,
                          window->canvas->GetBackgroundColour()),
              20)
        << narrow(station.call) << " has no caption on the screen";
  }
  // Between two labels the column is empty.
  const int between = (view.yAt(static_cast<int>(stations[0].pitch)) +
                       view.yAt(static_cast<int>(stations[1].pitch))) /
                      2;
  EXPECT_EQ(
      inkedPixels(shot, canvasAt, window->layout, between, window->canvas->GetBackgroundColour()),
      0);

  window.command(CommandId::StartStop);
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
}  // namespace kestrune::test
