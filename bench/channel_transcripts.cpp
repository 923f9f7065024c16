#include "channel_transcripts.h"

#include <algorithm>
#include <span>
#include <string>

namespace kestrune::bench {
namespace {

// Positions are ordering keys compared unsigned.
bool before(const keyloom_character& a, const keyloom_character& b) {
  return static_cast<std::uint64_t>(a.position) < static_cast<std::uint64_t>(b.position);
}

bool committed(const keyloom_character& c) { return c.tag != KL_TAG_TENTATIVE; }

// The decoder replaces a list's tail from the first position of a newer batch on and drops its
// oldest characters when full: the shown list supersedes the kept text from its first position.
void merge(std::vector<keyloom_character>& kept, std::span<const keyloom_character> shown) {
  const auto first = std::find_if(shown.begin(), shown.end(), committed);
  if (first == shown.end()) return;
  kept.erase(std::lower_bound(kept.begin(), kept.end(), *first, before), kept.end());
  std::copy_if(first, shown.end(), std::back_inserter(kept), committed);
}

std::string textOf(const std::vector<keyloom_character>& characters) {
  std::string text;
  for (const keyloom_character& c : characters) {
    text += static_cast<char>(c.ch);
    text.append(static_cast<std::size_t>(std::max(c.spaces, 0)), ' ');
  }
  return text;
}

}  // namespace

void ChannelTranscripts::update(const KeyloomDecoder& decoder) {
  const std::size_t count = decoder.channelCount();
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<keyloom_channel> channel = decoder.channel(i);
    if (!channel) continue;
    const auto characters = decoder.characters(channel->id);
    if (!characters) continue;
    Transcript& transcript = channels_[channel->id];
    transcript.last = {channel->id, channel->frequency_hz, channel->wpm, channel->snr_db, {}};
    merge(transcript.characters, *characters);
  }
}

std::vector<ChannelReport> ChannelTranscripts::reports() const {
  std::vector<ChannelReport> reports;
  for (const auto& [id, transcript] : channels_) {
    if (transcript.characters.empty()) continue;
    ChannelReport report = transcript.last;
    report.text = textOf(transcript.characters);
    reports.push_back(std::move(report));
  }
  std::stable_sort(
      reports.begin(), reports.end(),
      [](const ChannelReport& a, const ChannelReport& b) { return a.frequencyHz < b.frequencyHz; });
  return reports;
}

}  // namespace kestrune::bench
