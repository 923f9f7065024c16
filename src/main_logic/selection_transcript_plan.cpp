/*
 * Builds what the transcript pane needs: the source record joining finished segments with the live
 * one, the header fields, and an edit plan for the text control. The pin takes precedence over a
 * selected channel throughout. planTranscriptEdit compares the shown text and spans with the
 * source. It chooses to append, replace the tail or rewrite everything, and sets the range to
 * restyle.
 */
#include "main_logic/selection_transcript_plan.h"

#include <algorithm>

#include "app_info/catalogue_key.h"
#include "main_logic/selection_transcript_segments.h"

namespace kestrune {
namespace {

std::size_t firstDifferingSpanOffset(const std::vector<CallsignSpan>& shown,
                                     const std::vector<CallsignSpan>& next, std::size_t limit) {
  // Restyling starts no later than the first span that differs on either side, nor later than the
  // first text difference; negative offsets count as 0.
  const auto [a, b] = std::mismatch(shown.begin(), shown.end(), next.begin(), next.end());
  if (a != shown.end())
    limit = std::min(limit, static_cast<std::size_t>(std::max<std::int64_t>(a->offset, 0)));
  if (b != next.end())
    limit = std::min(limit, static_cast<std::size_t>(std::max<std::int64_t>(b->offset, 0)));
  return limit;
}

}  // namespace

Channel transcriptSource(const SelectionState& state) {
  if (state.pin) {
    Channel source = state.pin->transcript;
    const std::optional<Channel>& current = state.pin->current;
    // Only the part its channel had not given before is shown, matching what finishSegment later
    // appends.
    if (current && !current->text.empty()) {
      const auto given = state.pin->given.find(current->id);
      const std::size_t from =
          given == state.pin->given.end() ? 0 : commonPrefixLength(current->text, given->second);
      appendTranscriptSegment(source, *current, from);
    }
    return source;
  }
  if (state.selected) {
    // With no finished text, the selected channel itself is the source.
    if (state.transcript.text.empty()) return *state.selected;
    Channel source = state.transcript;
    appendTranscriptSegment(source, *state.selected, 0);
    return source;
  }
  return Channel{};
}

TranscriptHeaderFields transcriptHeaderFields(const SelectionState& state, RadioHz rf,
                                              const char* liveStateName) {
  TranscriptHeaderFields fields;
  fields.rfHz = rf;
  if (state.pin) {
    const FrequencyPin& pin = *state.pin;
    fields.offsetHz = pin.offset;
    fields.call = pin.current && !pin.current->acceptedCall.empty() ? pin.current->acceptedCall
                                                                    : pin.transcript.acceptedCall;
    // A negative wpm counts as unknown (0).
    fields.wpm = pin.current ? std::max(pin.current->wpm, 0) : 0;
    fields.status = pinStatusText(pin.status);
  } else if (state.selected) {
    const Channel& selected = *state.selected;
    fields.offsetHz = selected.frequency;
    fields.call =
        selected.acceptedCall.empty() ? state.transcript.acceptedCall : selected.acceptedCall;
    fields.wpm = std::max(selected.wpm, 0);
    fields.status = state.selectionLive ? liveStateName : N_("Signal ended");
  } else {
    fields.status = state.vfoFollow ? N_("Waiting for VFO") : N_("No signal selected");
  }
  return fields;
}

std::optional<TranscriptEdit> planTranscriptEdit(const std::wstring& shownText,
                                                 const std::vector<CallsignSpan>& shownSpans,
                                                 std::size_t controlLength, const Channel& source) {
  const std::wstring& text = source.text;
  if (text == shownText && source.spans == shownSpans) return std::nullopt;
  const std::size_t common = commonPrefixLength(shownText, text);
  TranscriptEdit edit;
  edit.styleFrom = firstDifferingSpanOffset(shownSpans, source.spans, common);
  if (text != shownText) {
    edit.scroll = true;
    // The shown text is a prefix of the new one: e.g. shown "CQ" and new "CQ DE" appends " DE" at
    // 2.
    if (common == shownText.size()) {
      edit.write = TranscriptEdit::Write::Append;
      edit.from = common;
      edit.text = text.substr(common);
    } else if (controlLength == shownText.size()) {
      edit.write = TranscriptEdit::Write::ReplaceTail;
      edit.from = common;
      edit.text = text.substr(common);
    } else {
      edit.write = TranscriptEdit::Write::SetAll;
      edit.text = text;
      edit.styleFrom = 0;
    }
  }
  // Callsign ranges are clipped to the text's end and start at styleFrom, so colouring before
  // styleFrom stays as it is.
  if (edit.styleFrom < text.size()) {
    for (const CallsignSpan& span : source.spans) {
      const auto begin = static_cast<std::size_t>(std::max<std::int64_t>(span.offset, 0));
      const auto end = std::min(static_cast<std::size_t>(span.offset + span.length), text.size());
      if (end > edit.styleFrom && begin < end)
        edit.callsignRanges.emplace_back(std::max(begin, edit.styleFrom), end);
    }
  }
  return edit;
}

}  // namespace kestrune
