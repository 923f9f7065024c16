// The script and the record of the SDRRepeater.dll test double. The control lives in the test
// program, which exports repeaterDoubleControl() to the double, so it outlives every load and
// unload of the double and both sides see the same object.
#pragma once

#include "kestrune_sdr_console.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace kestrune {

// What the Data Repeater sends once connected: the radio's centre and rate, or a block of I/Q.
struct RadioReport {
  long long centerHz = 0;
  unsigned sampleRate = 0;
};

struct IqBlock {
  int bitsPerSample = 16;
  int frameCount = 0;
  std::vector<std::byte> bytes;  // passed as the data; empty passes null
};

using RepeaterEvent = std::variant<RadioReport, IqBlock>;

IqBlock iq16Block(std::span<const std::int16_t> interleaved);
IqBlock iqFloatBlock(std::span<const float> interleaved);

class RepeaterDoubleControl {
 public:
  // Back to a double that accepts connections, with nothing queued and nothing recorded.
  void reset();

  // Script
  void setConnectResult(std::int32_t result);
  // Queued; the double's own thread delivers events in order while it is connected.
  void send(RepeaterEvent event);
  void send(std::vector<RepeaterEvent> events);
  // Waits until every queued event has been delivered and its callback has returned; false
  // when that does not happen within a generous bound (a stuck double).
  bool waitUntilDelivered();
  bool allDelivered() const;

  // Record: loads, unloads and calls of the entry points, in order ("load <path>",
  // "SetProgram(Kestrune)", "IQDataSetCallback(set)", "Connect(desktop, host, port, udpPort)",
  // "Disconnect()" ...).
  std::vector<std::string> log() const;
  void clearLog();
  RepeaterIqCallback iqCallback() const;
  RepeaterRadioCallback radioCallback() const;

  // Used by the double
  void record(std::string entry);
  std::int32_t connectResult() const;
  void setIqCallback(RepeaterIqCallback callback);
  void setRadioCallback(RepeaterRadioCallback callback);
  std::optional<RepeaterEvent> nextEvent(std::stop_token stop);
  void eventDelivered();

 private:
  mutable std::mutex mutex;
  std::condition_variable_any changed;
  std::int32_t result = 1;
  std::deque<RepeaterEvent> queue;
  int inFlight = 0;
  std::vector<std::string> entries;
  RepeaterIqCallback iq = nullptr;
  RepeaterRadioCallback radio = nullptr;
};

RepeaterDoubleControl& repeaterDoubleControl();

}  // namespace kestrune
