// Cost of one pass of the main window's 15 ms loop with the receiver running, without a window:
// the receiver's poll, the waterfall history append, the channel list every 75 ms, the band-scope
// row with the audio filter applied, and the spectrum datagram. Two loads: 32 stations in 48 kHz
// audio, and 128 channels on 192 kHz I/Q. Each pass gets the input that 15 ms of real time
// brings. Build in Release.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/init.h>

#include "cairo_display/signal_display.h"
#include "network/dovuzir_network.h"
#include "receiver/receiver.h"
#include "receiver_load.h"
#include "main_logic/main_loop.h"
#include "settings/receiver_bands.h"

namespace kestrune {
namespace {

using kestrune::bench::BudgetCapture;
using kestrune::test_signal::SampleLayout;
using Clock = std::chrono::steady_clock;

constexpr auto tickPeriod = std::chrono::milliseconds(15);
constexpr auto channelPeriod = std::chrono::milliseconds(75);
constexpr double signalSeconds = 20.0;
constexpr double stationAmplitude = 0.01;
constexpr double warmUpSeconds = 8.0;
constexpr int timedTicks = 2000;
constexpr int viewRows = 400;

struct Load {
  const char* name;
  ReceiverMode mode;
  int rate;
  int stations;
  int decoders;
  int filterBandwidth;  // Hz around the pitch; audio only
};

std::vector<std::int16_t> stationsFor(const Load& load) {
  return kestrune::bench::stationBand(
      {.rate = load.rate,
       .layout = load.mode != ReceiverMode::Audio ? SampleLayout::Iq : SampleLayout::Real,
       .stations = load.stations,
       .seconds = signalSeconds,
       .amplitude = stationAmplitude});
}

struct Figures {
  double meanMs = 0;
  double worstMs = 0;
  std::size_t channels = 0;
};

Figures run(const Load& load) {
  const std::vector<std::int16_t> samples = stationsFor(load);
  const bool iq = load.mode != ReceiverMode::Audio;
  AppSettings settings;
  settings.mode = load.mode;
  settings.sampleRate = load.rate;
  settings.filterBandwidth = load.filterBandwidth;
  AppSettings whole = settings;
  whole.filterBandwidth = 0;
  const ReceiverBand coverage = filterBand(whole);
  const ReceiverBand decodeBand = filterBand(settings, coverage);

  auto owned = std::make_unique<BudgetCapture>(samples, iq ? 2 : 1);
  BudgetCapture& capture = *owned;
  Receiver receiver;
  receiver.start(-1, load.mode, {{decodeBand.lo, decodeBand.hi}}, load.decoders,
                 AudioSource::RecordingDevice, L"", load.rate, std::move(owned));
  SignalDisplay display;
  display.configure(WaterfallSettings{});
  FrequencyView view;
  view.top = 0;
  view.bottom = viewRows;
  view.hzPerPixel = std::max(1, (coverage.hi - coverage.lo) / viewRows);
  view.fitToBand(coverage, std::nullopt);
  display.project(view, coverage, viewRows, 0);
  DovuzirNetwork network;
  std::vector<Channel> shown;

  const auto framesPerTick = static_cast<std::uint64_t>(load.rate) * 15 / 1000;
  Clock::time_point simulated{};
  Clock::time_point nextChannels{};
  const auto pass = [&] {
    capture.allow(framesPerTick);
    simulated += tickPeriod;
    if (!receiver.poll()) return;
    display.append(receiver.waterfallBins, receiver.waterfallRows, 0);
    if (simulated >= nextChannels) {
      shown = receiver.channels();
      nextChannels = simulated + channelPeriod;
    }
    if (!receiver.scopeRows.empty()) {
      network.spectrum(kestrune::filteredScopeRow(receiver.scopeRows.back(), settings, coverage),
                       coverage, 0, 1);
    }
  };
  const int warmUpTicks = static_cast<int>(warmUpSeconds * 1000 / 15);
  for (int i = 0; i < warmUpTicks; ++i) pass();

  Figures figures;
  double total = 0;
  for (int i = 0; i < timedTicks; ++i) {
    const auto start = Clock::now();
    pass();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    total += ms;
    figures.worstMs = std::max(figures.worstMs, ms);
  }
  figures.meanMs = total / timedTicks;
  figures.channels = shown.size();
  return figures;
}

}  // namespace
}  // namespace kestrune

int main() {
  using namespace kestrune;
  // The telnet server's sockets need the toolkit's base library started.
  const wxInitializer toolkit;
  const Load loads[] = {
      {"48 kHz audio, 32 stations, 32 decoders", ReceiverMode::Audio, 48000, 32, 32, 0},
      {"192 kHz I/Q, 128 stations, 128 decoders", ReceiverMode::SdrIq, 192000, 128, 128, 0},
  };
  int status = 0;
  for (const Load& load : loads) {
    const Figures figures = run(load);
    std::printf("%s: %zu channels listed; tick mean %.3f ms, worst %.3f ms (budget 15 ms)\n",
                load.name, figures.channels, figures.meanMs, figures.worstMs);
    if (figures.channels == 0) status = 1;
  }
  return status;
}
