#include "decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrune::bench {
namespace {

std::string reason() { return std::strerror(errno); }

std::string formatNumber(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string describe(const keyloom_config& config) {
  return formatNumber("%g", config.low_hz) + " to " + formatNumber("%g", config.high_hz) +
         " Hz at " + std::to_string(config.sample_rate) + " Hz with " +
         std::to_string(config.max_channels) + " channels";
}

std::string channelText(const keyloom_decoder* decoder, std::uint64_t id) {
  std::size_t needed = 0;
  if (!kl_get_text(decoder, id, nullptr, 0, &needed))
    throw DecoderError("The text of channel " + std::to_string(id) + " could not be read (" +
                       reason() + ").");
  std::string text(needed, '\0');
  if (!kl_get_text(decoder, id, text.data(), text.size(), &needed))
    throw DecoderError("The text of channel " + std::to_string(id) + " could not be read (" +
                       reason() + ").");
  text.resize(needed - 1);
  return text;
}

}  // namespace

Decoder::Decoder(const keyloom_config& config, InputKind kind)
    : decoder_(kind == InputKind::Iq ? kl_new_iq(&config) : kl_new(&config)), kind_(kind) {
  if (!decoder_)
    throw DecoderError("The decoder cannot work on " + describe(config) + " (" + reason() + ").");
}

void Decoder::feed(std::span<const std::int16_t> samples) {
  const int ok = kind_ == InputKind::Iq
                     ? kl_process_iq_s16(decoder_.get(), samples.data(), samples.size() / 2)
                     : kl_process_s16(decoder_.get(), samples.data(), samples.size());
  if (!ok) throw DecoderError("The decoder refused a block of samples (" + reason() + ").");
}

void Decoder::flush() {
  if (!kl_flush(decoder_.get()))
    throw DecoderError("The decoder could not finish the input (" + reason() + ").");
}

void Decoder::reset() {
  if (!kl_reset(decoder_.get()))
    throw DecoderError("The decoder could not be reset (" + reason() + ").");
}

std::size_t Decoder::channelCount() const { return kl_get_channel_count(decoder_.get()); }

keyloom_channel Decoder::channel(std::size_t index) const {
  keyloom_channel channel;
  if (!kl_get_channel(decoder_.get(), index, &channel))
    throw DecoderError("Channel " + std::to_string(index) + " could not be read (" + reason() +
                       ").");
  return channel;
}

std::span<const keyloom_character> Decoder::characters(std::uint64_t id) const {
  const keyloom_character* records = nullptr;
  std::size_t count = 0;
  if (!kl_get_characters(decoder_.get(), id, &records, &count))
    throw DecoderError("The characters of channel " + std::to_string(id) + " could not be read (" +
                       reason() + ").");
  return {records, count};
}

std::vector<ChannelReport> Decoder::channels() const {
  std::vector<ChannelReport> reports;
  const std::size_t count = channelCount();
  for (std::size_t i = 0; i < count; ++i) {
    const keyloom_channel channel = this->channel(i);
    reports.push_back({channel.id, channel.frequency_hz, channel.wpm, channel.snr_db,
                       channelText(decoder_.get(), channel.id)});
  }
  std::stable_sort(
      reports.begin(), reports.end(),
      [](const ChannelReport& a, const ChannelReport& b) { return a.frequencyHz < b.frequencyHz; });
  return reports;
}

std::string formatChannelReport(const ChannelReport& report) {
  std::string line = formatNumber("%9.1f Hz", report.frequencyHz) +
                     formatNumber(" %5.1f WPM", report.wpm) +
                     formatNumber(" %6.1f dB", report.snrDb);
  if (!report.text.empty()) line += "  " + report.text;
  return line;
}

}  // namespace kestrune::bench
