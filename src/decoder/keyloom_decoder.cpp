/*
 * Wraps a libkeyloom decoder of one sample kind. The constructor picks the I/Q or audio
 * constructor, and the handle is released through kl_delete. Every feeding or control call that
 * returns 0 throws KeyloomError with a catalogue key and errno. The read calls report failure as
 * an empty optional or false instead.
 */
#include "decoder/keyloom_decoder.h"

#include <cerrno>

#include "app_info/catalogue_key.h"

namespace kestrune {
namespace {

// Throws the failure of the call that just returned 0, with the errno it set.
[[noreturn]] void fail(const char* key) {
  // errno is read before the exception is built, since building it may allocate and change errno.
  const int code = errno;
  throw KeyloomError(key, code);
}

}  // namespace

KeyloomDecoder::KeyloomDecoder(const keyloom_config& config, SampleKind kind)
    : handle(kind == SampleKind::Iq ? kl_new_iq(&config) : kl_new(&config)), kind(kind) {
  // A null handle throws here, so no object exists and there is nothing to delete.
  if (!handle) fail(N_("Could not initialize libkeyloom for the selected decoder range."));
}

void KeyloomDecoder::process(const std::int16_t* samples, std::size_t frames) {
  // The kind fixed at construction picks the matching call. For I/Q, `frames` counts I/Q pairs, so
  // the buffer holds twice that many samples.
  const int ok = kind == SampleKind::Iq ? kl_process_iq_s16(handle.get(), samples, frames)
                                        : kl_process_s16(handle.get(), samples, frames);
  if (!ok) fail(N_("libkeyloom could not process the audio stream."));
}

void KeyloomDecoder::flush() {
  if (!kl_flush(handle.get())) fail(N_("libkeyloom could not finish the audio stream."));
}

void KeyloomDecoder::reset() {
  if (!kl_reset(handle.get())) fail(N_("libkeyloom could not reset the decode session."));
}

void KeyloomDecoder::retune(double shiftHz, float lowHz, float highHz) {
  if (!kl_retune_iq(handle.get(), shiftHz, lowHz, highHz))
    fail(N_("Could not shift libkeyloom to the new I/Q center."));
}

// A pin that cannot lock is an expected outcome, so it returns false rather than throwing.
bool KeyloomDecoder::pin(float hz) { return kl_pin_frequency(handle.get(), hz) != 0; }

void KeyloomDecoder::unpin() {
  // Unlocking fails only for a null decoder, which this never holds, or a flushed one, which
  // decodes nothing more either way.
  static_cast<void>(kl_unpin_frequency(handle.get()));
}

std::size_t KeyloomDecoder::channelCount() const { return kl_get_channel_count(handle.get()); }

std::optional<keyloom_channel> KeyloomDecoder::channel(std::size_t index) const {
  keyloom_channel channel{};
  if (!kl_get_channel(handle.get(), index, &channel)) return std::nullopt;
  return channel;
}

std::optional<std::span<const keyloom_character>> KeyloomDecoder::characters(
    std::uint64_t id) const {
  // The span points into memory the decoder owns. Nothing is copied.
  const keyloom_character* first = nullptr;
  std::size_t count = 0;
  if (!kl_get_characters(handle.get(), id, &first, &count)) return std::nullopt;
  return std::span<const keyloom_character>(first, count);
}

std::optional<std::string> KeyloomDecoder::text(std::uint64_t id) const {
  std::size_t needed = 0;
  // The first call passes no buffer and only learns the size. `needed` includes the terminating
  // NUL, which the resize drops: "CQ" reports 3 and ends as a 2-character string.
  if (!kl_get_text(handle.get(), id, nullptr, 0, &needed)) return std::nullopt;
  std::string text(needed, '\0');
  if (!kl_get_text(handle.get(), id, text.data(), text.size(), &needed)) return std::nullopt;
  text.resize(needed - 1);
  return text;
}

}  // namespace kestrune
