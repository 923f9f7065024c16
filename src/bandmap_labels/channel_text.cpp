#include "bandmap_labels/channel_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace kestrune {
namespace {

// Words that stand for a signal report whatever the decoder tagged them.
constexpr std::array<std::wstring_view, 4> reportWords{L"599", L"5NN", L"59N", L"5N9"};
constexpr std::array<std::wstring_view, 2> qrlWords{L"QRL", L"QRL?"};
constexpr std::size_t recentCallCount = 3;
constexpr int verifiedSightings = 2;
// The decoder's word-space probability on a character that silence or its final emission closed.
constexpr float closedWordConfidence = 2.0f;

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool allTagged(std::span<const keyloom_character> word, std::int32_t tag) {
  return std::all_of(word.begin(), word.end(),
                     [tag](const keyloom_character& c) { return c.tag == tag; });
}

// The first digit must not be the last character: letter-digit-letter-letter and
// digit-letter-letter-letter qualify, letter-letter-digit and letters alone do not.
bool callsignShape(std::wstring_view text) {
  const std::size_t digit =
      std::distance(text.begin(), std::find_if(text.begin(), text.end(), isDigit));
  return digit + 1 < text.size();
}

template <std::size_t N>
bool oneOf(const std::array<std::wstring_view, N>& words, std::wstring_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Where the CQ and DE that a call may follow were seen.
struct CallContext {
  bool afterCq = false;
  bool afterDe = false;
};

void recordCall(Channel& channel, const std::wstring& call, bool firm, const CallContext& context,
                std::uint64_t lastPosition) {
  auto& calls = channel.decodedCalls;
  auto found = std::find_if(calls.begin(), calls.end(),
                            [&call](const DecodedCall& known) { return known.call == call; });
  if (found == calls.end()) {
    calls.push_back({.call = call,
                     .count = firm ? 1 : 0,
                     .cq = context.afterCq && firm,
                     .de = context.afterDe && firm,
                     .lastPosition = firm ? lastPosition : 0});
    return;
  }
  if (firm) {
    found->count += 1;
    found->cq = found->cq || context.afterCq;
    found->de = found->de || context.afterDe;
    found->lastPosition = lastPosition;
  }
  // The list stays ordered by when each call was last seen, oldest first.
  std::rotate(found, found + 1, calls.end());
}

void judgeWord(Channel& channel, std::span<const keyloom_character> word, std::int64_t offset,
               CallContext& context) {
  std::wstring text;
  text.reserve(word.size());
  for (const keyloom_character& c : word) text.push_back(static_cast<wchar_t>(c.ch));
  const bool firm = std::all_of(word.begin(), word.end(),
                                [](const keyloom_character& c) { return c.source == 0; });
  const bool tentative = std::any_of(word.begin(), word.end(), [](const keyloom_character& c) {
    return c.tag == KL_TAG_TENTATIVE;
  });
  // A gap in reception cut the word: a piece of whatever was sent, however it reads.
  const bool cut = std::any_of(word.begin(), word.end(), [](const keyloom_character& c) {
    return (c.source & KL_SOURCE_GAP) != 0;
  });
  if (cut) {
    context = {};
    return;
  }
  const bool callsignTagged = allTagged(word, KL_TAG_CALLSIGN);

  if (callsignTagged) channel.spans.push_back({offset, static_cast<std::int64_t>(word.size())});

  if (callsignTagged && callsignShape(text)) {
    if (firm) {
      if (!channel.callsigns.empty()) channel.callsigns.push_back(L' ');
      channel.callsigns += text;
    }
    recordCall(channel, text, firm, context, static_cast<std::uint64_t>(word.back().position));
    context = {};
    return;
  }
  if (!firm || tentative) {
    context = {};
    return;
  }
  if (oneOf(qrlWords, text)) channel.qrl = text;
  if (allTagged(word, KL_TAG_REPORT) || oneOf(reportWords, text)) channel.reportHeard = true;
  const bool cq = text == L"CQ";
  const bool de = text == L"DE";
  context.afterDe = de;
  if (!de) context.afterCq = cq;
}

std::wstring captionEntry(const DecodedCall& call) {
  return call.cq ? L"CQ " + call.call : call.call;
}

void appendCaption(std::wstring& caption, const DecodedCall& call) {
  if (!caption.empty()) caption.push_back(L' ');
  caption += captionEntry(call);
}

void buildCaptions(Channel& channel) {
  std::size_t recent = 0;
  for (auto call = channel.decodedCalls.rbegin(); call != channel.decodedCalls.rend(); ++call) {
    if (recent < recentCallCount) {
      appendCaption(channel.recentCalls, *call);
      ++recent;
    }
    if (call->count >= verifiedSightings) appendCaption(channel.verifiedCalls, *call);
  }
}

bool stillDecoding(keyloom_state state) {
  return state == KL_STATE_DECODING || state == KL_STATE_LOCKED_DECODING;
}

// While the channel is decoding, the decoder gives the word it is still building a blank after its
// last committed character, and may yet extend or re-split it: "VK9K" before the "E" arrives. That
// word is not finished until another character is committed after it, silence closes it, or the
// channel pauses. Returns the index of that last committed character, or none.
std::optional<std::size_t> wordInProgressEnd(std::span<const keyloom_character> all,
                                             keyloom_state state) {
  if (!stillDecoding(state)) return std::nullopt;
  // The preview's tentative characters follow the committed ones.
  const auto committed = std::find_if(all.rbegin(), all.rend(), [](const keyloom_character& c) {
    return c.tag != KL_TAG_TENTATIVE;
  });
  if (committed == all.rend() || committed->confidence == closedWordConfidence) return std::nullopt;
  return static_cast<std::size_t>(std::distance(committed, all.rend()) - 1);
}

}  // namespace

void decodeChannelText(Channel& channel, const keyloom_character* characters, std::uint64_t count) {
  const std::span<const keyloom_character> all(characters, static_cast<std::size_t>(count));
  channel.text.reserve(channel.text.size() + all.size());
  const std::optional<std::size_t> inProgressEnd = wordInProgressEnd(all, channel.state);
  CallContext context;
  std::size_t wordStart = 0;
  std::int64_t wordOffset = static_cast<std::int64_t>(channel.text.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const keyloom_character& c = all[i];
    channel.text.push_back(static_cast<wchar_t>(c.ch));
    if (c.spaces <= 0) continue;
    channel.text.append(static_cast<std::size_t>(c.spaces), L' ');
    if (i != inProgressEnd)
      judgeWord(channel, all.subspan(wordStart, i + 1 - wordStart), wordOffset, context);
    wordStart = i + 1;
    wordOffset = static_cast<std::int64_t>(channel.text.size());
  }
  buildCaptions(channel);
}

}  // namespace kestrune
