/*
 * Appends one channel's text to a transcript as a new line, shifting its callsign spans, and
 * measures the common prefix of two wide strings.
 */
#include "main_logic/selection_transcript_segments.h"

#include <algorithm>

namespace kestrune {

void appendTranscriptSegment(Channel& transcript, const Channel& segment, std::size_t from) {
  if (from >= segment.text.size()) return;
  if (!transcript.text.empty()) transcript.text.push_back(L'\n');
  const auto base = static_cast<std::int64_t>(transcript.text.size());
  transcript.text.append(segment.text, from);
  if (!segment.acceptedCall.empty()) transcript.acceptedCall = segment.acceptedCall;
  const auto start = static_cast<std::int64_t>(from);
  for (const CallsignSpan& span : segment.spans) {
    // Spans starting before `from` are dropped; e.g. with base 10 and from 3, a span at offset 5
    // lands at 12.
    if (span.offset >= start) transcript.spans.push_back({span.offset - start + base, span.length});
  }
}

std::size_t commonPrefixLength(const std::wstring& a, const std::wstring& b) {
  const auto [end, unused] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(end - a.begin());
}

}  // namespace kestrune
