/*
 * Records what a decoder shows while a test mix is decoded block by block: channels seen and their
 * creation frames, the strongest SNR, gaps, close channel pairs, ids and SNRs at watched
 * frequencies, centre-channel text, and words read as firm. watchDecoding builds a Watcher and has
 * decode call afterBlock after each block. finish then reads the final state once more and moves
 * out the BandWatch. Words are polled every tenth block, and finish reads them with final set so
 * that the last word of each channel can close.
 */
#include "band_watch.h"

#include "keyloom_internal.h"
#include "public_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace kestrune::decoder_test {
namespace {

// Words are read every so many blocks (about a tenth of a second), as a program's display polls.
constexpr std::size_t wordBlocks = 10;
// The decoder's word-space probability on a character that silence or its final emission closed.
constexpr float closedWordConfidence = 2.0f;
// A word's context reaches this many characters either side of it.
constexpr std::size_t contextCharacters = 16;

// A word of a channel's characters: its text and where it lies among them.
struct CharacterWord {
  std::string text;
  std::size_t first;
  std::size_t end;
};

// The words of a channel's characters that FirmWord describes; `final`: no character is to
// come, so the last word is closed too.
std::vector<CharacterWord> firmWords(std::span<const keyloom_character> characters, bool final) {
  // The preview's tentative characters follow the committed ones.
  const auto committed = static_cast<std::size_t>(
      std::find_if(characters.begin(), characters.end(),
                   [](const keyloom_character& c) { return c.tag == KL_TAG_TENTATIVE; }) -
      characters.begin());
  // For example, committed "CQ TE" with spaces after Q yields "CQ" at once, because Q is not the
  // last character. "TE" waits for final, for a later space, or for the closed-word confidence.
  std::vector<CharacterWord> words;
  CharacterWord word{"", 0, 0};
  bool cut = false;
  for (std::size_t i = 0; i < committed; ++i) {
    const keyloom_character& c = characters[i];
    word.text.push_back(static_cast<char>(c.ch));
    cut = cut || (c.source & KL_SOURCE_GAP) != 0;
    const bool last = i + 1 == committed;
    // Words end only at a character followed by spaces, or at the last committed character when
    // final is set.
    if (c.spaces <= 0 && !(final && last)) continue;
    // A word ending on the last committed character is kept only if final is set or its confidence
    // marks it closed. Otherwise it can be taken at a later read.
    const bool closed = final || !last || c.confidence == closedWordConfidence;
    word.end = i + 1;
    // A word with any character from a gap is dropped, and the next word starts with the cut flag
    // cleared.
    if (closed && !cut) words.push_back(word);
    word = {"", i + 1, 0};
    cut = false;
  }
  return words;
}

class Watcher {
 public:
  Watcher(keyloom_decoder* decoder, const WatchSetup& setup) : decoder_(decoder), setup_(setup) {
    keyloom_geometry geometry;
    EXPECT_EQ(kl_get_geometry(decoder, &geometry), 1);
    watch_.hopSeconds = geometry.hop_seconds;
    watch_.hop = geometry.hop;
  }

  void afterBlock() {
    const std::vector<keyloom_channel> list = channels(decoder_);
    const std::uint64_t frame = decoder_->frame_count;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const keyloom_channel& c = list[i];
      if (c.snr_db > watch_.highest.db) watch_.highest = {c.snr_db, c.id, c.frequency_hz, frame};
      // list[i] is matched to active[i] for the creation frame, which relies on channels() keeping
      // the decoder's active order.
      if (seen_.insert(c.id).second)
        watch_.channels.push_back({c.id, c.frequency_hz, decoder_->active[i]->created_frame});
      if (std::abs(c.frequency_hz) <= setup_.centreHz && c.character_count > 0) readCentre(c);
    }
    recordGaps(frame);
    recordClosePairs(list, frame);
    watch_.blockFrames.push_back(frame);
    std::vector<std::uint64_t> ids;
    // The first block creates the -INFINITY entries, and later blocks keep the maxima across
    // blocks.
    watch_.highestAt.resize(setup_.watchedHz.size(), -INFINITY);
    for (std::size_t s = 0; s < setup_.watchedHz.size(); ++s) {
      const auto at = channelAt(decoder_, setup_.watchedHz[s]);
      // An id of 0 records that no channel covered that frequency in this block.
      ids.push_back(at ? at->id : 0);
      if (at) watch_.highestAt[s] = std::max(watch_.highestAt[s], at->snr_db);
    }
    watch_.idsAt.push_back(std::move(ids));
    if (++blocks_ % wordBlocks == 0) readWords(list, frame, false);
  }

  BandWatch finish() {
    const std::vector<keyloom_channel> list = channels(decoder_);
    const std::uint64_t frame = decoder_->frame_count;
    readWords(list, frame, true);
    for (const keyloom_channel& c : list)
      if (std::abs(c.frequency_hz) <= setup_.centreHz && c.character_count > 0) readCentre(c);
    recordGaps(frame);
    for (const double hz : setup_.watchedHz) {
      const auto at = channelAt(decoder_, hz);
      watch_.snrsAt.push_back(at ? at->snr_db : NAN);
    }
    for (auto& [id, read] : centre_) watch_.centreReads.push_back(std::move(read));
    return std::move(watch_);
  }

 private:
  // The ring keeps the newest gaps; each is copied while it is there, an open one as lasting to
  // the frame reached.
  void recordGaps(std::uint64_t frame) {
    const std::uint64_t count = decoder_->gap_count;
    watch_.gaps.resize(count);
    // gap_count counts every gap ever opened, and the ring holds the newest KL_GAP_RING of them at
    // k % KL_GAP_RING. Older entries keep the values copied while they were still in the ring.
    const std::uint64_t kept = std::min<std::uint64_t>(count, KL_GAP_RING);
    for (std::uint64_t k = count - kept; k < count; ++k) {
      const keyloom_gap& gap = decoder_->gaps[k % KL_GAP_RING];
      // An open gap is recorded as lasting to the current frame and is overwritten on the next
      // call.
      watch_.gaps[k] = {gap.first, gap.last == KL_GAP_OPEN ? frame : gap.last, gap.silent != 0};
    }
  }

  // The list is taken by value so that sorting by frequency leaves the caller's order intact.
  void recordClosePairs(std::vector<keyloom_channel> list, std::uint64_t frame) {
    std::sort(list.begin(), list.end(), [](const keyloom_channel& a, const keyloom_channel& b) {
      return a.frequency_hz < b.frequency_hz;
    });
    for (std::size_t i = 1; i < list.size(); ++i) {
      const keyloom_channel& lower = list[i - 1];
      const keyloom_channel& upper = list[i];
      if (upper.frequency_hz - lower.frequency_hz > setup_.closeHz) continue;
      // Each id pair is recorded once, at the first frame on which the two channels come within
      // closeHz.
      if (!pairs_.insert({lower.id, upper.id}).second) continue;
      watch_.closePairs.push_back({seenAs(lower, frame), seenAs(upper, frame), frame});
    }
  }

  SeenChannel seenAs(const keyloom_channel& c, std::uint64_t frame) const {
    const auto known = std::find_if(watch_.channels.begin(), watch_.channels.end(),
                                    [&](const SeenChannel& s) { return s.id == c.id; });
    // A channel not yet in watch_.channels gets the current frame as its creation frame.
    return {c.id, c.frequency_hz, known != watch_.channels.end() ? known->createdFrame : frame};
  }

  void readWords(const std::vector<keyloom_channel>& list, std::uint64_t frame, bool final) {
    for (const keyloom_channel& c : list) {
      if (c.character_count == 0) continue;
      const std::vector<keyloom_character> read = characters(decoder_, c.id);
      for (const CharacterWord& word : firmWords(read, final)) {
        // Only the first sighting of each text is kept, whatever channel or read produces it
        // later.
        if (watch_.firmWords.count(word.text)) continue;
        watch_.firmWords.emplace(word.text,
                                 FirmWord{c.id, c.frequency_hz, frame, context(read, word)});
      }
    }
  }

  // The word in the channel's text, with up to contextCharacters characters either side.
  static std::string context(std::span<const keyloom_character> read, const CharacterWord& word) {
    // The window is clamped at both ends of the text, and each character's spaces are expanded
    // after it.
    const std::size_t from = word.first > contextCharacters ? word.first - contextCharacters : 0;
    const std::size_t to = std::min(read.size(), word.end + contextCharacters);
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
      text.push_back(static_cast<char>(read[i].ch));
      text.append(static_cast<std::size_t>(std::max(read[i].spaces, 0)), ' ');
    }
    return text;
  }

  void readCentre(const keyloom_channel& c) {
    auto [at, added] =
        centre_.try_emplace(c.id, ReadChannel{seenAs(c, decoder_->frame_count), 0, ""});
    // The text is fetched again only when the character count has changed since the last read.
    if (added || at->second.characters != c.character_count) {
      at->second.characters = c.character_count;
      at->second.text = text(decoder_, c.id);
    }
  }

  keyloom_decoder* decoder_;
  // setup_ is a reference, so the WatchSetup must outlive the Watcher, as it does within
  // watchDecoding.
  const WatchSetup& setup_;
  BandWatch watch_;
  std::set<std::uint64_t> seen_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> pairs_;
  std::map<std::uint64_t, ReadChannel> centre_;
  std::size_t blocks_ = 0;
};

}  // namespace

BandWatch watchDecoding(keyloom_decoder* decoder, const test_signal::Mix& mix,
                        const WatchSetup& setup) {
  Watcher watcher(decoder, setup);
  // afterBlock runs after each block that decode feeds, and finish only after the whole mix.
  decode(decoder, mix, [&] { watcher.afterBlock(); });
  return watcher.finish();
}

}  // namespace kestrune::decoder_test
