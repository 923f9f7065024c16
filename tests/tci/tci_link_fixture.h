// Shared set-up of the tests that connect to the test TCI server.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tci/tci_capture.h"
#include "tci_frame_builder.h"
#include "tci_pump.h"
#include "tci_test_server.h"

namespace kestrune {

// A clock that moves only when told.
struct ManualClock {
  std::chrono::steady_clock::time_point now =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

inline TciSessionHooks hooksWith(ManualClock& clock) {
  TciSessionHooks hooks;
  hooks.clock = [&clock] { return clock.now; };
  return hooks;
}

inline TciSettings captureSettings(std::uint16_t port, int receiver = 0, int afRate = 12000,
                                   int iqRate = 48000) {
  TciSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.receiver = receiver;
  settings.afSampleRate = afRate;
  settings.iqSampleRate = iqRate;
  return settings;
}

inline std::string endpointOf(const TciTestServer& server) {
  return "127.0.0.1:" + std::to_string(server.port());
}

inline bool receivedCommand(const TciTestServer& server, const std::string& command) {
  const auto texts = server.received();
  return std::find(texts.begin(), texts.end(), command) != texts.end();
}

// A float32 stream frame whose length counts values: type 1 audio, type 0 I/Q.
inline std::vector<std::uint8_t> float32Frame(std::uint32_t receiver, std::uint32_t rate,
                                              std::uint32_t type, std::uint32_t channels,
                                              std::span<const float> values) {
  TciTestFrameHeader header;
  header.receiver = receiver;
  header.sampleRate = rate;
  header.format = 3;
  header.length = static_cast<std::uint32_t>(values.size());
  header.type = type;
  header.channels = channels;
  return tciTestFrame(header, float32Payload(values));
}

// A float32 mono audio frame counting its length in samples.
inline std::vector<std::uint8_t> audioFrame(std::uint32_t receiver, std::uint32_t rate,
                                            std::span<const float> values) {
  return float32Frame(receiver, rate, 1, 1, values);
}

// An int16 I/Q frame of interleaved pairs, its length counting pairs.
inline std::vector<std::uint8_t> iqFrame(std::uint32_t receiver, std::uint32_t rate,
                                         std::span<const std::int16_t> pairs) {
  TciTestFrameHeader header;
  header.receiver = receiver;
  header.sampleRate = rate;
  header.format = 0;
  header.length = static_cast<std::uint32_t>(pairs.size() / 2);
  header.type = 0;
  header.channels = 2;
  return tciTestFrame(header, int16Payload(pairs));
}

// An audio capture for receiver 0 at 12 kHz that has received one frame of silence.
inline std::unique_ptr<TciCapture> readyAudioCapture(TciTestServer& server,
                                                     TciSessionHooks hooks = {}) {
  auto capture = std::make_unique<TciCapture>(captureSettings(server.port()), false, hooks);
  EXPECT_TRUE(serviceUntil(*capture, [&] { return receivedCommand(server, "AUDIO_START:0;"); }));
  const std::vector<float> silence(1024, 0.0f);
  server.sendBinary(audioFrame(0, 12000, silence));
  EXPECT_TRUE(serviceUntil(*capture, [&] { return capture->ready(); }));
  std::vector<std::int16_t> discard(1024);
  capture->read(discard.data(), discard.size());
  return capture;
}

// Waits, bounded, for the server thread to see something the client already did.
template <class Done>
bool serverSees(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + tciPeerBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace kestrune
