// What the transcript pane shows: the radio frequency of the transcript, the record whose text it
// shows, its header, and the smallest edit that brings the text control up to date.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main_logic/selection_state.h"
#include "receiver_records/channel.h"

namespace kestrune {

// The record whose text and callsigns the pane shows: the finished segments followed by the one
// being decoded.
Channel transcriptSource(const SelectionState& selection);

// The header line's four fields before translation: absent values are left empty.
struct TranscriptHeaderFields {
  RadioHz rfHz = 0;  // 0: show the offset instead
  std::optional<int> offsetHz;
  std::wstring call;
  int wpm = 0;                   // 0: unknown
  const char* status = nullptr;  // catalogue key
};

// `rf` from transcriptRadioFrequency; `liveStateName` is the catalogue key naming the selected
// channel's state.
TranscriptHeaderFields transcriptHeaderFields(const SelectionState& selection, RadioHz rf,
                                              const char* liveStateName);

// The smallest change of the text control from what it shows to `source`.
struct TranscriptEdit {
  enum class Write { Nothing, Append, ReplaceTail, SetAll };
  Write write = Write::Nothing;
  std::size_t from = 0;  // where the written text goes (Append, ReplaceTail)
  std::wstring text;     // the text written
  // Restyle from here to the end with the plain colour, then colour the callsign ranges;
  // nothing when it is not below the text's length.
  std::size_t styleFrom = 0;
  std::vector<std::pair<std::size_t, std::size_t>> callsignRanges;  // [begin, end)
  bool scroll = false;                                              // the text changed
};

// Nothing when the text and the spans are what is shown. `controlLength` is the control's own
// last position, which differs from the shown text's length when someone edited it.
std::optional<TranscriptEdit> planTranscriptEdit(const std::wstring& shownText,
                                                 const std::vector<CallsignSpan>& shownSpans,
                                                 std::size_t controlLength, const Channel& source);

}  // namespace kestrune
