// libpulse's plain main loop, one context and record streams, for callers on one thread. No
// threaded main loop: the owner iterates the loop itself, with a bound on every wait. Failures
// come back as PulseAudio error codes (PA_ERR_*; 0 is success), never as exceptions.
#pragma once

#include "platform/record_stream.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace kestrune {

// A sink as the server describes it.
struct PulseSink {
  std::uint32_t index = 0;
  std::string name;
  std::string description;  // empty when the server has none
  std::string monitorSource;
  int channels = 0;
};

// A playback stream of some client and the process id that client claims.
struct PulseSinkInput {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;
  std::string processId;  // the "application.process.id" property; empty when not set
};

// PulseAudio's own sentence for an error code ("Connection refused").
std::string pulseErrorText(int code);

// A main loop and a context connected to the user's server. Movable, not copyable.
class PulseConnection {
 public:
  PulseConnection() = default;
  ~PulseConnection();
  PulseConnection(PulseConnection&& other) noexcept;
  PulseConnection& operator=(PulseConnection&& other) noexcept;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Makes the main loop and the context; PA_ERR_INTERNAL when libpulse cannot.
  int create(const std::string& clientName);
  // Connects to the server named by PULSE_SERVER or the client configuration, never starting
  // one, and waits at most `limit` (PA_ERR_TIMEOUT) for the connection to become ready.
  int connect(std::chrono::milliseconds limit);

  // Queries; each waits at most `limit` for the server's answer.
  int defaultSinkName(std::string& name, std::chrono::milliseconds limit);
  int sinks(std::vector<PulseSink>& list, std::chrono::milliseconds limit);
  int sinkByName(const std::string& name, PulseSink& sink, std::chrono::milliseconds limit);
  int sinkByIndex(std::uint32_t index, PulseSink& sink, std::chrono::milliseconds limit);
  int sinkInputs(std::vector<PulseSinkInput>& list, std::chrono::milliseconds limit);

  // Runs the handlers whose events are pending, without waiting: how many ran, 0 when none was
  // pending, negative when the loop failed.
  int dispatchPending();
  // Runs the loop until `done` holds (true) or `limit` has passed (false).
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // The context's recorded error; PA_ERR_UNKNOWN when it has none.
  int lastError() const;

  pa_context* context() const { return client; }

 private:
  void release();

  pa_mainloop* loop = nullptr;
  pa_context* client = nullptr;
};

// A record stream of 16-bit native-endian samples on one connection. It must be destroyed
// before its connection. Movable, not copyable.
class PulseRecordStream {
 public:
  PulseRecordStream() = default;
  ~PulseRecordStream();
  PulseRecordStream(PulseRecordStream&& other) noexcept;
  PulseRecordStream& operator=(PulseRecordStream&& other) noexcept;
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  // `channels` is 1 (mono) or 2 (front left, front right).
  int create(const PulseConnection& connection, int sampleRate, int channels);
  // Limits the stream to what one sink input plays; before `connect` only.
  int monitorSinkInput(std::uint32_t sinkInput);
  // Starts recording from `source` (never moved to another source) in fragments of about
  // `fragmentBytes`; does not wait.
  int connect(const std::string& source, std::uint32_t fragmentBytes);
  // Waits at most `limit` for the stream to run: PA_ERR_TIMEOUT when it does not in time, the
  // server's error when it failed.
  int waitReady(PulseConnection& connection, std::chrono::milliseconds limit);

  // The rest never waits. Whether the stream and its connection still run.
  bool running() const;
  // Whether the source is suspended; libpulse keeps this up to date as the server says so.
  bool suspended() const;
  // The oldest fragment, kept until `drop`: `bytes` 0 when none has arrived, `data` null with
  // `bytes` above 0 for a hole in the recording.
  int peek(const void*& data, std::size_t& bytes);
  int drop();

 private:
  void release();
  int lastError() const;

  pa_stream* stream = nullptr;
};

// A running record stream together with the connection it runs on, as a capture reads it.
class PulseCaptureStream final : public RecordStream {
 public:
  PulseCaptureStream(PulseConnection connection, PulseRecordStream stream);

  int receive() override;
  bool running() const override;
  bool suspended() const override;
  int lastError() const override;
  int peek(const void*& data, std::size_t& bytes) override;
  int drop() override;

 private:
  // Declared so that the stream ends first.
  PulseConnection connection;
  PulseRecordStream stream;
};

}  // namespace kestrune
