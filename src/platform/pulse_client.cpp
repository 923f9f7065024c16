/*
 * Drives libpulse's plain main loop from the calling thread. PulseConnection owns the loop and its
 * context, and runUntil runs them against a steady-clock deadline. Each query fills a caller-owned
 * result through a Query passed to a callback, then waits for it in finish, which cancels any
 * query still running at the limit. PulseRecordStream must be used in order: create on a connected
 * context, optionally monitorSinkInput, then connect and waitReady, and after that peek and drop.
 * PulseCaptureStream holds a connection and its stream together behind RecordStream, with receive
 * dispatching pending events without waiting.
 */
#include "platform/pulse_client.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace kestrune {
namespace {

using std::chrono::milliseconds;

// libpulse reads (uint32_t)-1 in a pa_buffer_attr field as "let the server choose".
constexpr std::uint32_t serverDefault = std::numeric_limits<std::uint32_t>::max();

// What a query's callbacks collect; the callbacks run inside the loop's dispatch.
template <typename Result>
struct Query {
  // Points at the caller's output, which the callbacks write into or append to.
  Result* result = nullptr;
  // Stays PA_OK unless a callback reports failure, and is read only after the operation has ended.
  int error = PA_OK;
  // The context to ask for the error code when a callback reports failure.
  pa_context* context = nullptr;
};

// Turns a null C string from libpulse into an empty string.
std::string text(const char* value) { return value != nullptr ? value : std::string(); }

// Copies the fields out of the server's struct, because libpulse's info pointers are valid only
// during the callback.
PulseSink sinkFrom(const pa_sink_info& info) {
  return PulseSink{.index = info.index,
                   .name = text(info.name),
                   .description = text(info.description),
                   .monitorSource = text(info.monitor_source_name),
                   .channels = info.sample_spec.channels};
}

// For list queries, libpulse calls this once per item with eol 0, then once with eol 1 to end the
// list, or with eol negative on failure.
void collectSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query<std::vector<PulseSink>>*>(userdata);
  if (eol < 0) {
    query->error = pa_context_errno(query->context);
  } else if (eol == 0 && info != nullptr) {
    query->result->push_back(sinkFrom(*info));
  }
}

// A by-name or by-index lookup has at most one item; the caller's sink is left unchanged if the
// server sends none.
void takeSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query<PulseSink>*>(userdata);
  if (eol < 0) {
    query->error = pa_context_errno(query->context);
  } else if (eol == 0 && info != nullptr) {
    *query->result = sinkFrom(*info);
  }
}

void collectSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query<std::vector<PulseSinkInput>>*>(userdata);
  if (eol < 0) {
    query->error = pa_context_errno(query->context);
  } else if (eol == 0 && info != nullptr) {
    // The process id is kept as the text of the property, as the client set it, and is not parsed.
    query->result->push_back(PulseSinkInput{
        .index = info->index,
        .sink = info->sink,
        .processId = text(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))});
  }
}

// Here a null info signals failure, since server info has no eol argument.
void takeServer(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<Query<std::string>*>(userdata);
  if (info == nullptr) {
    query->error = pa_context_errno(query->context);
  } else {
    *query->result = text(info->default_sink_name);
  }
}

// Waits for a started query; a query still running at the limit is cancelled, so its callbacks
// never run on the caller's vanished state.
template <typename Result>
int finish(PulseConnection& connection, pa_operation* operation, const Query<Result>& query,
           milliseconds limit) {
  // A null operation means the request could not even be sent, so the context's error is reported.
  if (operation == nullptr) return connection.lastError();
  const bool ended = connection.runUntil(
      [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, limit);
  // Read before this function cancels anything, so it captures only a cancellation libpulse made
  // by itself, in which case the context's error explains it.
  const bool cancelled = pa_operation_get_state(operation) == PA_OPERATION_CANCELLED;
  // Cancelling detaches the callbacks, so they cannot later write into the Query and result that
  // live on the caller's stack.
  if (!ended) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  // A timeout takes precedence over whatever the query collected so far.
  if (!ended) return PA_ERR_TIMEOUT;
  if (cancelled) return connection.lastError();
  return query.error;
}

}  // namespace

std::string pulseErrorText(int code) { return text(pa_strerror(code)); }

PulseConnection::~PulseConnection() { release(); }

PulseConnection::PulseConnection(PulseConnection&& other) noexcept
    : loop(std::exchange(other.loop, nullptr)), client(std::exchange(other.client, nullptr)) {}

PulseConnection& PulseConnection::operator=(PulseConnection&& other) noexcept {
  if (this != &other) {
    release();
    loop = std::exchange(other.loop, nullptr);
    client = std::exchange(other.client, nullptr);
  }
  return *this;
}

// The context is disconnected and released before its main loop is freed, because the context runs
// on that loop.
void PulseConnection::release() {
  if (client != nullptr) {
    pa_context_disconnect(client);
    pa_context_unref(client);
    client = nullptr;
  }
  if (loop != nullptr) {
    pa_mainloop_free(loop);
    loop = nullptr;
  }
}

int PulseConnection::create(const std::string& clientName) {
  // Any earlier loop and context are dropped first, so calling create again starts afresh.
  release();
  loop = pa_mainloop_new();
  if (loop != nullptr) client = pa_context_new(pa_mainloop_get_api(loop), clientName.c_str());
  if (client == nullptr) {
    // Frees the loop as well when only the context could not be made, so the object stays
    // all-or-nothing.
    release();
    return PA_ERR_INTERNAL;
  }
  return PA_OK;
}

int PulseConnection::connect(milliseconds limit) {
  if (client == nullptr) return PA_ERR_BADSTATE;
  // A null server selects the default one; PA_CONTEXT_NOAUTOSPAWN keeps libpulse from starting a
  // daemon.
  if (pa_context_connect(client, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return lastError();
  }
  pa_context* context = client;
  const bool settled = runUntil(
      [context] {
        const pa_context_state_t state = pa_context_get_state(context);
        // Stops on success, and also on failure or termination, so a refused connection does not
        // wait out the whole limit.
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      limit);
  if (!settled) return PA_ERR_TIMEOUT;
  // The loop settled without the context becoming ready, so the context's error says why it
  // failed.
  return pa_context_get_state(client) == PA_CONTEXT_READY ? PA_OK : lastError();
}

int PulseConnection::defaultSinkName(std::string& name, milliseconds limit) {
  Query<std::string> query{.result = &name, .error = PA_OK, .context = client};
  return finish(*this, pa_context_get_server_info(client, takeServer, &query), query, limit);
}

int PulseConnection::sinks(std::vector<PulseSink>& list, milliseconds limit) {
  // Cleared first, so after a failure or timeout the list holds at most the items delivered before
  // it.
  list.clear();
  Query<std::vector<PulseSink>> query{.result = &list, .error = PA_OK, .context = client};
  return finish(*this, pa_context_get_sink_info_list(client, collectSink, &query), query, limit);
}

int PulseConnection::sinkByName(const std::string& name, PulseSink& sink, milliseconds limit) {
  Query<PulseSink> query{.result = &sink, .error = PA_OK, .context = client};
  return finish(*this, pa_context_get_sink_info_by_name(client, name.c_str(), takeSink, &query),
                query, limit);
}

int PulseConnection::sinkByIndex(std::uint32_t index, PulseSink& sink, milliseconds limit) {
  Query<PulseSink> query{.result = &sink, .error = PA_OK, .context = client};
  return finish(*this, pa_context_get_sink_info_by_index(client, index, takeSink, &query), query,
                limit);
}

int PulseConnection::sinkInputs(std::vector<PulseSinkInput>& list, milliseconds limit) {
  list.clear();
  Query<std::vector<PulseSinkInput>> query{.result = &list, .error = PA_OK, .context = client};
  return finish(*this, pa_context_get_sink_input_info_list(client, collectSinkInput, &query), query,
                limit);
}

int PulseConnection::dispatchPending() {
  // Passing 0 for block makes the iteration return at once when nothing is pending; with no loop
  // it reports failure.
  return loop != nullptr ? pa_mainloop_iterate(loop, 0, nullptr) : -1;
}

bool PulseConnection::runUntil(const std::function<bool()>& done, milliseconds limit) {
  if (loop == nullptr) return false;
  // The deadline is fixed once, so a loop over many events cannot stretch the total wait past
  // `limit`.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // pa_mainloop_prepare takes its timeout in microseconds as an int; a 3 s limit is 3,000,000
    // µs, and longer spans are capped at INT_MAX.
    const auto wait =
        static_cast<int>(std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max()));
    // Prepare, poll and dispatch form one iteration that waits at most `wait`; a failure in any of
    // them ends the wait with false.
    if (pa_mainloop_prepare(loop, wait) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0) {
      return false;
    }
  }
  return true;
}

int PulseConnection::lastError() const {
  if (client == nullptr) return PA_ERR_BADSTATE;
  const int code = pa_context_errno(client);
  // Mapping a zero errno to PA_ERR_UNKNOWN means a failing call never reports 0, which callers
  // read as success.
  return code != PA_OK ? code : PA_ERR_UNKNOWN;
}

PulseRecordStream::~PulseRecordStream() { release(); }

PulseRecordStream::PulseRecordStream(PulseRecordStream&& other) noexcept
    : stream(std::exchange(other.stream, nullptr)) {}

PulseRecordStream& PulseRecordStream::operator=(PulseRecordStream&& other) noexcept {
  if (this != &other) {
    release();
    stream = std::exchange(other.stream, nullptr);
  }
  return *this;
}

void PulseRecordStream::release() {
  if (stream == nullptr) return;
  // Disconnect is called only for a stream that was connected, which covers one released right
  // after create.
  if (pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

int PulseRecordStream::lastError() const {
  const int code = pa_context_errno(pa_stream_get_context(stream));
  return code != PA_OK ? code : PA_ERR_UNKNOWN;
}

int PulseRecordStream::create(const PulseConnection& connection, int sampleRate, int channels) {
  if (connection.context() == nullptr || stream != nullptr) return PA_ERR_BADSTATE;
  const pa_sample_spec format{.format = PA_SAMPLE_S16NE,
                              .rate = static_cast<std::uint32_t>(std::max(sampleRate, 0)),
                              .channels = static_cast<std::uint8_t>(std::clamp(channels, 0, 2))};
  if (sampleRate <= 0 || (channels != 1 && channels != 2) || !pa_sample_spec_valid(&format)) {
    return PA_ERR_INVALID;
  }
  pa_channel_map map;
  if (channels == 1) {
    pa_channel_map_init_mono(&map);
  } else {
    pa_channel_map_init_stereo(&map);
  }
  // The stream holds its own reference to the context, which is why it has to be released before
  // the connection.
  stream = pa_stream_new(connection.context(), "Kestrune capture", &format, &map);
  return stream != nullptr ? PA_OK : connection.lastError();
}

int PulseRecordStream::monitorSinkInput(std::uint32_t sinkInput) {
  if (stream == nullptr) return PA_ERR_BADSTATE;
  return pa_stream_set_monitor_stream(stream, sinkInput) < 0 ? lastError() : PA_OK;
}

int PulseRecordStream::connect(const std::string& source, std::uint32_t fragmentBytes) {
  if (stream == nullptr) return PA_ERR_BADSTATE;
  const pa_buffer_attr attributes{.maxlength = serverDefault,
                                  .tlength = serverDefault,
                                  .prebuf = serverDefault,
                                  .minreq = serverDefault,
                                  .fragsize = fragmentBytes};
  // With DONT_MOVE the server does not move the stream to another source; ADJUST_LATENCY asks it
  // to fit the source's latency to fragsize.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
  return pa_stream_connect_record(stream, source.c_str(), &attributes, flags) < 0 ? lastError()
                                                                                  : PA_OK;
}

int PulseRecordStream::waitReady(PulseConnection& connection, milliseconds limit) {
  if (stream == nullptr) return PA_ERR_BADSTATE;
  pa_stream* recording = stream;
  const bool settled = connection.runUntil(
      [recording] {
        const pa_stream_state_t state = pa_stream_get_state(recording);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      limit);
  if (!settled) return PA_ERR_TIMEOUT;
  return pa_stream_get_state(stream) == PA_STREAM_READY ? PA_OK : lastError();
}

bool PulseRecordStream::running() const {
  // Both states are checked, because a failed context can leave the stream's state behind.
  return stream != nullptr && pa_stream_get_state(stream) == PA_STREAM_READY &&
         pa_context_get_state(pa_stream_get_context(stream)) == PA_CONTEXT_READY;
}

bool PulseRecordStream::suspended() const {
  return stream != nullptr && pa_stream_get_state(stream) == PA_STREAM_READY &&
         pa_stream_is_suspended(stream) == 1;
}

int PulseRecordStream::peek(const void*& data, std::size_t& bytes) {
  data = nullptr;
  bytes = 0;
  if (stream == nullptr) return PA_ERR_BADSTATE;
  // On success a non-zero `bytes` stays owned by libpulse until drop; nothing is copied here.
  return pa_stream_peek(stream, &data, &bytes) < 0 ? lastError() : PA_OK;
}

int PulseRecordStream::drop() {
  if (stream == nullptr) return PA_ERR_BADSTATE;
  return pa_stream_drop(stream) < 0 ? lastError() : PA_OK;
}

// Both arguments are moved in, so the caller's handles end up empty and this object owns them.
PulseCaptureStream::PulseCaptureStream(PulseConnection connection, PulseRecordStream stream)
    : connection(std::move(connection)), stream(std::move(stream)) {}

// A fragment becomes visible to peek only after the events that carry it have been dispatched
// here.
int PulseCaptureStream::receive() { return connection.dispatchPending(); }

bool PulseCaptureStream::running() const { return stream.running(); }

bool PulseCaptureStream::suspended() const { return stream.suspended(); }

// Read from the connection, since a stream error is recorded on its context.
int PulseCaptureStream::lastError() const { return connection.lastError(); }

int PulseCaptureStream::peek(const void*& data, std::size_t& bytes) {
  return stream.peek(data, bytes);
}

int PulseCaptureStream::drop() { return stream.drop(); }

}  // namespace kestrune
