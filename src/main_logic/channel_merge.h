// Merging a new channel list from the receiver: which decoded calls are accepted, the captions and
// label colour of each channel, the spots for the telnet server and for TCI, and the rows of the
// Callsigns window. Pure: the window hands in its state and the sinks, and applies the outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "app_info/radio_frame.h"
#include "main_logic/callsign_presence.h"
#include "main_logic/network_command_logger_status.h"
#include "main_logic/spot_sink.h"
#include "platform/steady_clock.h"
#include "receiver_records/channel.h"
#include "settings/app_settings.h"

namespace kestrune {

// Label colours of a channel by its newest accepted call.
inline constexpr std::uint32_t knownCallColor = 0x21672A;
inline constexpr std::uint32_t verifiedCallColor = 0x215785;
inline constexpr std::uint32_t singleSightingColor = 0x13605B;

// Per decoder channel id, per normalised call, the position of the sighting last sent to TCI.
using SpottedCalls = std::map<std::uint64_t, std::map<std::string, std::uint64_t>>;

// The window's state the merge keeps up to date.
struct ChannelMergeBook {
  std::vector<CallsignPresence>& presence;
  std::uint64_t& presenceSequence;
  SpottedCalls& spotted;
  std::uint64_t& spottedGeneration;
};

struct ChannelMergeInputs {
  RadioFrame frame;
  std::uint64_t generation = 0;  // the receiver's
  ValidationLevel validation = ValidationLevel::Normal;
  bool loggerColors = false;
  bool tciSpots = false;
  bool cqOnly = false;
  const std::unordered_set<std::string>* knownCalls = nullptr;        // not null
  const std::map<std::string, LoggerStatus>* loggerStatus = nullptr;  // not null
  SpotSink* telnet = nullptr;                                         // null: no telnet server
  SpotSink* tci = nullptr;                                            // the TCI target; null: none
  SteadyTime now;
};

// Rewrites each channel's `callsigns`, `verifiedCalls`, `acceptedCall` and `color` in `next`,
// spots every accepted call, sends new ones to TCI and updates the rows. True when a row was
// added or a row's offset, radio frequency or colour changed.
bool mergeChannels(std::vector<Channel>& next, const ChannelMergeInputs& inputs,
                   ChannelMergeBook& book);

// Whether the bandmap labels must be redrawn for `next` after `shown`; the text and the callsign
// spans count only while labels show the raw text.
bool labelsChanged(const std::vector<Channel>& shown, const std::vector<Channel>& next,
                   bool rawTextLabels);

}  // namespace kestrune
