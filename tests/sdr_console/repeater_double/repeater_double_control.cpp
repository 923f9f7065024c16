/*
 * Holds the script and log shared by the test and the double, all guarded by one mutex. One
 * condition variable signals both new events for the double's thread and finished deliveries for
 * the waiting test. The test queues events with send and waits with waitUntilDelivered. The double
 * takes each event with nextEvent and acknowledges it with eventDelivered, and inFlight counts the
 * events taken but not yet acknowledged.
 */
#include "repeater_double_control.h"

#include <chrono>
#include <cstring>

namespace kestrune {
namespace {

// Far beyond any delivery; only a broken double takes this long.
constexpr std::chrono::seconds deliveryBound{30};

template <typename Sample>
IqBlock blockOf(int bitsPerSample, std::span<const Sample> interleaved) {
  IqBlock block;
  block.bitsPerSample = bitsPerSample;
  block.frameCount = static_cast<int>(interleaved.size() / 2);
  block.bytes.resize(interleaved.size_bytes());
  std::memcpy(block.bytes.data(), interleaved.data(), interleaved.size_bytes());
  return block;
}

}  // namespace

IqBlock iq16Block(std::span<const std::int16_t> interleaved) { return blockOf(16, interleaved); }

IqBlock iqFloatBlock(std::span<const float> interleaved) { return blockOf(32, interleaved); }

void RepeaterDoubleControl::reset() {
  const std::lock_guard lock(mutex);
  result = 1;
  queue.clear();
  entries.clear();
  // Wakes any waiter so it re-checks against the emptied queue.
  changed.notify_all();
}

void RepeaterDoubleControl::setConnectResult(std::int32_t connectResult) {
  const std::lock_guard lock(mutex);
  result = connectResult;
}

void RepeaterDoubleControl::send(RepeaterEvent event) {
  const std::lock_guard lock(mutex);
  queue.push_back(std::move(event));
  changed.notify_all();
}

void RepeaterDoubleControl::send(std::vector<RepeaterEvent> events) {
  const std::lock_guard lock(mutex);
  for (RepeaterEvent& event : events) queue.push_back(std::move(event));
  changed.notify_all();
}

bool RepeaterDoubleControl::waitUntilDelivered() {
  std::unique_lock lock(mutex);
  // Both conditions are needed, because the queue is already empty while the callback for the last
  // event is still running; after 30 s this returns false.
  return changed.wait_for(lock, deliveryBound, [&] { return queue.empty() && inFlight == 0; });
}

bool RepeaterDoubleControl::allDelivered() const {
  const std::lock_guard lock(mutex);
  return queue.empty() && inFlight == 0;
}

std::vector<std::string> RepeaterDoubleControl::log() const {
  const std::lock_guard lock(mutex);
  return entries;
}

void RepeaterDoubleControl::clearLog() {
  const std::lock_guard lock(mutex);
  entries.clear();
}

RepeaterIqCallback RepeaterDoubleControl::iqCallback() const {
  const std::lock_guard lock(mutex);
  return iq;
}

RepeaterRadioCallback RepeaterDoubleControl::radioCallback() const {
  const std::lock_guard lock(mutex);
  return radio;
}

void RepeaterDoubleControl::record(std::string entry) {
  const std::lock_guard lock(mutex);
  entries.push_back(std::move(entry));
}

std::int32_t RepeaterDoubleControl::connectResult() const {
  const std::lock_guard lock(mutex);
  return result;
}

void RepeaterDoubleControl::setIqCallback(RepeaterIqCallback callback) {
  const std::lock_guard lock(mutex);
  iq = callback;
}

void RepeaterDoubleControl::setRadioCallback(RepeaterRadioCallback callback) {
  const std::lock_guard lock(mutex);
  radio = callback;
}

std::optional<RepeaterEvent> RepeaterDoubleControl::nextEvent(std::stop_token stop) {
  std::unique_lock lock(mutex);
  // The stop-aware wait returns the predicate, so a stop with events still queued hands one out,
  // and the result is empty only when the queue is empty.
  if (!changed.wait(lock, stop, [&] { return !queue.empty(); })) return std::nullopt;
  RepeaterEvent event = std::move(queue.front());
  queue.pop_front();
  // Counted under the same lock as the pop, so a waiter never sees an empty queue with an event
  // uncounted.
  ++inFlight;
  return event;
}

void RepeaterDoubleControl::eventDelivered() {
  const std::lock_guard lock(mutex);
  --inFlight;
  // Wakes waitUntilDelivered to re-check once the callback has returned.
  changed.notify_all();
}

RepeaterDoubleControl& repeaterDoubleControl() {
  // Never destroyed: a double still loaded at exit records its unload after static objects of
  // the program are gone.
  static auto* control = new RepeaterDoubleControl;
  // The pointer is set only once, on the first call, and every later call, from the test or from
  // the double, returns the same object.
  return *control;
}

}  // namespace kestrune
