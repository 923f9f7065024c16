// The decoder's channels as Channel records for the rest of the program.
#include <algorithm>
#include <cmath>

#include "bandmap_labels/channel_text.h"
#include "receiver/receiver.h"

namespace kestrune {

std::vector<Channel> Receiver::channels() const {
  std::vector<Channel> list;
  if (!decoder || !decoding) return list;
  const std::size_t count = decoder->channelCount();
  list.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    const std::optional<keyloom_channel> found = decoder->channel(index);
    if (!found) continue;
    // The decoder band reaches beyond the decode range; channels in those margins are left out.
    if (decodeRange && !(static_cast<float>(decodeRange->first) <= found->frequency_hz &&
                         found->frequency_hz < static_cast<float>(decodeRange->second))) {
      continue;
    }
    Channel channel;
    channel.id = found->id;
    channel.frequency = static_cast<int>(std::lroundf(found->frequency_hz));
    channel.wpm = static_cast<int>(std::lroundf(found->wpm));
    channel.state = found->state;
    channel.snr = std::isfinite(found->snr_db) ? static_cast<int>(std::lroundf(found->snr_db)) : 0;
    if (const auto characters = decoder->characters(found->id))
      decodeChannelText(channel, characters->data(), characters->size());
    list.push_back(std::move(channel));
  }
  std::sort(list.begin(), list.end(),
            [](const Channel& a, const Channel& b) { return a.frequency < b.frequency; });
  return list;
}

}  // namespace kestrune
