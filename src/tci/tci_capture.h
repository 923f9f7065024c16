// The TCI receiver as a capture source: streams one receiver's audio or I/Q samples into the
// receiver, follows its tuning, tunes its VFO A and sends spots over the same connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app_info/radio_frequency_limits.h"
#include "receiver_records/desktop_audio_capture.h"
#include "settings/app_settings.h"
#include "tci/tci_session.h"

namespace kestrune {

class TciCapture final : public DesktopAudioCapture {
 public:
  // Checks the receiver (0 or 1) and the stream rate against its table, then the endpoint, and
  // starts connecting; returns at once. Throws std::runtime_error "Invalid TCI receiver
  // settings." or "Enter a TCI host name or IP address and port." before any network activity.
  TciCapture(const TciSettings& settings, bool iq, TciSessionHooks hooks = {});
  // Sends the stream's stop command and closes the connection, waiting at most 150 ms.
  ~TciCapture() override;
  TciCapture(const TciCapture&) = delete;
  TciCapture& operator=(const TciCapture&) = delete;

  // Moves buffered frames (one value each for audio, I then Q for I/Q); never blocks, never
  // throws: failures come from service.
  std::uint64_t read(std::int16_t* buffer, std::uint64_t frames) override;

  // Runs pending network work; throws std::runtime_error with the stored failure on every call
  // once the connection failed, or with the time-out text while not ready 4 s after construction.
  void service();

  // A first frame was accepted (and, for I/Q, the DDS centre is known); stays true.
  bool ready() const;
  RadioHz centerFrequency() const;        // DDS centre in Hz (I/Q only); 0 until reported
  RadioHz dialFrequency() const;          // VFO A in Hz; 0 until reported
  int sampleRate() const;                 // stream rate in Hz; 0 until the first accepted frame
  const std::string& modulation() const;  // upper-case mode (audio only); empty until reported
  // Raised whenever buffered samples were dropped for a new mode, VFO A, DDS centre or I/Q rate.
  unsigned long long tuningRevision() const;

  // Queries VFO A for 0 Hz, else tunes it. Throws std::runtime_error "The TCI receiver is
  // still connecting.", "Invalid TCI dial frequency." (below 0 or above 100 GHz) or "The TCI
  // command queue is full.".
  void requestFrequency(RadioHz hz);

  // Queues a spot while ready; a rejected spot is dropped silently.
  void sendSpot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq, bool de);

 private:
  std::unique_ptr<TciSession> session;
};

}  // namespace kestrune
