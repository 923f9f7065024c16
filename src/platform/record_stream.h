// A running record stream of the sound server as a capture reads it: the owner takes in what the
// server has sent when it wants data, never waiting, and reads the recorded fragments in place.
// One implementation per sound server; tests use scripted doubles. Failures come back as the
// server's error codes (0 is success).
#pragma once

#include <cstddef>

namespace kestrune {

class RecordStream {
 public:
  virtual ~RecordStream() = default;

  // Handles the events that are pending now, without waiting: how many it handled, 0 when none
  // was pending, negative when the connection failed. A fragment may take several events to come
  // in whole.
  virtual int receive() = 0;
  // Whether the stream and its connection still run.
  virtual bool running() const = 0;
  // Whether the server has suspended the stream's source, so that it sends nothing until resumed.
  virtual bool suspended() const = 0;
  // The connection's recorded error; never 0.
  virtual int lastError() const = 0;
  // The oldest fragment that has come in whole, kept until `drop`: `bytes` 0 when there is none,
  // `data` null with `bytes` above 0 for a hole in the recording.
  virtual int peek(const void*& data, std::size_t& bytes) = 0;
  virtual int drop() = 0;
};

}  // namespace kestrune
