/*
 * Merges a new channel list into the window's state. mergeChannels builds one RowIndex over the
 * existing Callsigns rows, then mergeChannel rebuilds each channel's captions and colour from its
 * accepted decoded calls, spots every accepted call to telnet, and asks announceToTci whether the
 * sighting is new before recordSighting updates or adds a row. TCI records are moved into a new
 * map during the merge, so channels absent from the new list lose theirs.
 */
#include "main_logic/channel_merge.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "settings/callsign_rules.h"

namespace kestrune {
namespace {

// A call's row follows it within this distance; further away it is another station.
constexpr long long sameStationHz = 50;
// A logger's status colours a label when the logger has the call this close to the channel.
constexpr long long loggerStatusReachHz = 1000;

std::string narrowCall(const std::wstring& call) {
  std::string narrow;
  narrow.reserve(call.size());
  // Each wide unit keeps only its low 8 bits before normalisation, and the knownCalls and
  // loggerStatus keys are matched against this narrowed form.
  for (const wchar_t unit : call) narrow.push_back(static_cast<char>(unit & 0xFF));
  return normalizeCall(std::move(narrow));
}

// With logger colours on, known calls and sighting counts play no part. The logger's colour needs
// a radio frequency and the logger's entry within 1000 Hz: a channel at 7,020,000 Hz and a logger
// entry at 7,020,800 Hz are 800 Hz apart, so the logger's colour wins; otherwise the plain colour.
std::uint32_t callColor(const ChannelMergeInputs& inputs, const std::string& call, int count,
                        RadioHz rf) {
  if (!inputs.loggerColors) {
    if (inputs.knownCalls->contains(call)) return knownCallColor;
    return count >= 2 ? verifiedCallColor : singleSightingColor;
  }
  const auto status = inputs.loggerStatus->find(call);
  if (rf != 0 && status != inputs.loggerStatus->end() &&
      std::llabs(status->second.hz - rf) <= loggerStatusReachHz) {
    return status->second.color;
  }
  return plainChannelColor;
}

bool positive(RadioHz hz) { return hz > 0; }

bool rowMatches(const CallsignPresence& row, const Channel& channel, RadioHz rf,
                std::uint64_t generation, bool fresh) {
  const bool bothRadio = positive(row.rfHz) && positive(rf);
  // A row last matched on this very channel in this generation stays with it, unless both sides
  // have radio frequencies more than 50 Hz apart.
  if (row.generation == generation && row.channelId == channel.id)
    return !(bothRadio && std::llabs(row.rfHz - rf) > sameStationHz);
  // Only a fresh sighting may take over another row. A row with a radio frequency never matches a
  // sighting without one, or the reverse. Example: 14,025,030 Hz against 14,025,070 Hz is 40 Hz
  // and matches.
  if (!fresh) return false;
  if (bothRadio) return std::llabs(row.rfHz - rf) <= sameStationHz;
  return !positive(row.rfHz) && !positive(rf) && row.generation == generation &&
         std::abs(row.offset - channel.frequency) <= sameStationHz;
}

// The rows of each call in vector order, so that a sighting looks only at the rows of its own
// call: a busy band holds hundreds of rows and a merge sees hundreds of calls.
class RowIndex {
 public:
  explicit RowIndex(const std::vector<CallsignPresence>& rows) {
    entries.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) entries.emplace_back(hash(rows[i].call), i);
    std::sort(entries.begin(), entries.end());
  }

  // The first row of `call` in vector order that `matches` accepts, or null.
  template <typename Matches>
  CallsignPresence* find(std::vector<CallsignPresence>& rows, const std::wstring& call,
                         Matches matches) const {
    const std::size_t key = hash(call);
    // Pairing the key with index 0 lands on the first entry of that hash, in row order; different
    // calls with an equal hash are skipped by comparing row.call.
    auto entry = std::lower_bound(entries.begin(), entries.end(), std::pair{key, std::size_t{0}});
    for (; entry != entries.end() && entry->first == key; ++entry) {
      CallsignPresence& row = rows[entry->second];
      if (row.call == call && matches(row)) return &row;
    }
    return nullptr;
  }

  // Must follow each push_back onto the rows. The new index is the largest, so upper_bound puts it
  // after every entry of the same hash and row order holds.
  void added(const std::vector<CallsignPresence>& rows) {
    const std::pair entry{hash(rows.back().call), rows.size() - 1};
    entries.insert(std::upper_bound(entries.begin(), entries.end(), entry), entry);
  }

 private:
  static std::size_t hash(const std::wstring& call) { return std::hash<std::wstring>{}(call); }

  std::vector<std::pair<std::size_t, std::size_t>> entries;  // (hash of the call, row index)
};

// Records one sighting of an accepted call in the Callsigns rows; true when the rows changed.
bool recordSighting(const Channel& channel, const DecodedCall& call, RadioHz rf, bool fresh,
                    const ChannelMergeInputs& inputs, ChannelMergeBook& book, RowIndex& index) {
  CallsignPresence* found = index.find(book.presence, call.call, [&](const CallsignPresence& row) {
    return rowMatches(row, channel, rf, inputs.generation, fresh);
  });
  if (found) {
    CallsignPresence& row = *found;
    const auto shown = [](const CallsignPresence& r) {
      return std::tuple{r.offset, r.rfHz, r.color};
    };
    const auto before = shown(row);
    // A fresh sighting moves the row to this channel and time, though a radio frequency of 0 keeps
    // the stored one. A repeat sighting only fills in a missing radio frequency.
    if (fresh) {
      row.lastHeard = inputs.now;
      row.generation = inputs.generation;
      row.channelId = channel.id;
      row.offset = channel.frequency;
      if (positive(rf)) row.rfHz = rf;
    } else if (row.rfHz == 0) {
      row.rfHz = rf;
    }
    row.color = channel.color;
    // A new lastHeard, generation or channel alone returns false; only offset, radio frequency and
    // colour count.
    return shown(row) != before;
  }
  if (!fresh) return false;
  book.presence.push_back({.sequence = ++book.presenceSequence,
                           .generation = inputs.generation,
                           .channelId = channel.id,
                           .call = call.call,
                           .offset = channel.frequency,
                           .rfHz = rf,
                           .color = channel.color,
                           .lastHeard = inputs.now});
  index.added(book.presence);
  return true;
}

// Sends a call to TCI unless this sighting was already announced; true for a new sighting.
bool announceToTci(const Channel& channel, const DecodedCall& call, const std::string& normalised,
                   RadioHz rf, const ChannelMergeInputs& inputs,
                   std::map<std::string, std::uint64_t>& announced) {
  const auto known = announced.find(normalised);
  // A position not above the one recorded for this channel and call is a repeat. The position is
  // recorded even when nothing is sent, so freshness does not depend on the TCI settings.
  if (known != announced.end() && known->second >= call.lastPosition) return false;
  announced[normalised] = call.lastPosition;
  if (inputs.tciSpots && (!inputs.cqOnly || call.cq) && inputs.tci)
    inputs.tci->spot(normalised, rf, channel.snr, channel.wpm, call.cq, call.de);
  return true;
}

bool mergeChannel(Channel& channel, const ChannelMergeInputs& inputs, ChannelMergeBook& book,
                  RowIndex& index, SpottedCalls& next) {
  // The channel's previous TCI record moves into the new map; the old map is dropped afterwards.
  if (const auto old = book.spotted.find(channel.id); old != book.spotted.end())
    next.insert(book.spotted.extract(old));
  channel.callsigns.clear();
  channel.verifiedCalls.clear();
  channel.acceptedCall.clear();
  channel.color = plainChannelColor;
  const RadioHz rf = inputs.frame.radioFrequency(channel.frequency);

  bool rowsChanged = false;
  std::optional<std::uint64_t> newestPosition;
  // Walks the decoded calls from last to first. The colour comes from the first accepted call of
  // the walk, acceptedCall from the greatest lastPosition. Example: accepted A with CQ, then B,
  // gives verifiedCalls "CQ A B" and callsigns "A B".
  for (auto call = channel.decodedCalls.rbegin(); call != channel.decodedCalls.rend(); ++call) {
    const std::string normalised = narrowCall(call->call);
    if (!acceptsCall(inputs.validation, normalised, call->count, *inputs.knownCalls)) continue;
    if (!newestPosition || call->lastPosition > *newestPosition) {
      newestPosition = call->lastPosition;
      channel.acceptedCall = call->call;
    }
    if (channel.verifiedCalls.empty()) {
      channel.color = callColor(inputs, normalised, call->count, rf);
    } else {
      channel.verifiedCalls.push_back(L' ');
      channel.callsigns.push_back(L' ');
    }
    if (call->cq) channel.verifiedCalls += L"CQ ";
    channel.verifiedCalls += call->call;
    channel.callsigns += call->call;

    // Telnet receives every accepted call on every merge; only TCI is limited to fresh sightings.
    if (inputs.telnet)
      inputs.telnet->spot(normalised, rf, channel.snr, channel.wpm, call->cq, call->de);
    const bool fresh = announceToTci(channel, *call, normalised, rf, inputs, next[channel.id]);
    // recordSighting stands before the ||, so it runs for every call even after a change was seen.
    rowsChanged = recordSighting(channel, *call, rf, fresh, inputs, book, index) || rowsChanged;
  }
  return rowsChanged;
}

}  // namespace

bool mergeChannels(std::vector<Channel>& next, const ChannelMergeInputs& inputs,
                   ChannelMergeBook& book) {
  // A new receiver generation forgets all TCI records, so every call is announced again.
  if (inputs.generation != book.spottedGeneration) {
    book.spottedGeneration = inputs.generation;
    book.spotted.clear();
  }
  SpottedCalls announced;
  RowIndex index(book.presence);
  bool rowsChanged = false;
  for (Channel& channel : next)
    rowsChanged = mergeChannel(channel, inputs, book, index, announced) || rowsChanged;
  book.spotted = std::move(announced);
  return rowsChanged;
}

bool labelsChanged(const std::vector<Channel>& shown, const std::vector<Channel>& next,
                   bool rawTextLabels) {
  // Channels are compared by position, so the same channels in another order count as a change.
  if (shown.size() != next.size()) return true;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Channel& a = shown[i];
    const Channel& b = next[i];
    if (a.id != b.id || a.frequency != b.frequency || a.state != b.state ||
        a.verifiedCalls != b.verifiedCalls || a.recentCalls != b.recentCalls || a.qrl != b.qrl ||
        a.reportHeard != b.reportHeard || a.color != b.color) {
      return true;
    }
    if (rawTextLabels && (a.text != b.text || a.spans != b.spans)) return true;
  }
  return false;
}

}  // namespace kestrune
