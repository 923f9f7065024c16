/*
 * Reads a KeyloomDecoder's channels and turns them into frequency-sorted reports and printable
 * lines. currentChannels asks for every index below channelCount and keeps only those that return
 * a value. channelReports then looks up each kept channel's text by id, using an empty string
 * where none comes back.
 */
#include "decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace kestrune::bench {
namespace {

std::string formatNumber(const char* format, double value) {
  char text[64];
  // snprintf truncates at 63 characters; the formats used here produce far shorter text.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::vector<keyloom_channel> currentChannels(const KeyloomDecoder& decoder) {
  std::vector<keyloom_channel> channels;
  const std::size_t count = decoder.channelCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (const std::optional<keyloom_channel> channel = decoder.channel(i))
      channels.push_back(*channel);
  }
  // A stable sort, so channels at equal frequency keep the decoder's index order.
  std::stable_sort(channels.begin(), channels.end(),
                   [](const keyloom_channel& a, const keyloom_channel& b) {
                     return a.frequency_hz < b.frequency_hz;
                   });
  return channels;
}

std::vector<ChannelReport> channelReports(const KeyloomDecoder& decoder) {
  std::vector<ChannelReport> reports;
  for (const keyloom_channel& channel : currentChannels(decoder)) {
    const std::optional<std::string> text = decoder.text(channel.id);
    reports.push_back({channel.id, channel.frequency_hz, channel.wpm, channel.snr_db,
                       text.value_or(std::string())});
  }
  return reports;
}

std::string formatChannelReport(const ChannelReport& report) {
  std::string line = formatNumber("%9.1f Hz", report.frequencyHz) +
                     formatNumber(" %5.1f WPM", report.wpm) +
                     formatNumber(" %6.1f dB", report.snrDb);
  if (!report.text.empty()) line += "  " + report.text;
  return line;
}

std::string failureText(const KeyloomError& error) {
  std::string_view sentence = error.what();
  // Drops one trailing full stop so the bracketed reason can go before the sentence's final stop.
  if (sentence.ends_with('.')) sentence.remove_suffix(1);
  return std::string(sentence) + " (" + std::strerror(error.code()) + ").";
}

}  // namespace kestrune::bench
