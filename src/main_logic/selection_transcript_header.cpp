/*
 * Builds the translated transcript header line from its four fields, with an em dash for each
 * field that has no value.
 */
#include "main_logic/selection_transcript_header.h"

#include <wx/intl.h>

#include "ui_text/number_text.h"

namespace kestrune {
namespace {

const wxString noValue = wxString::FromUTF8("\u2014");

wxString frequencyField(const TranscriptHeaderFields& fields) {
  // A non-zero radio frequency shows in kHz and hides the offset.
  if (fields.rfHz != 0) return kilohertzLabel(fields.rfHz);
  if (fields.offsetHz) return wxString::Format(_("%d Hz"), *fields.offsetHz);
  return noValue;
}

}  // namespace

wxString transcriptHeaderText(const TranscriptHeaderFields& fields) {
  const wxString call = fields.call.empty() ? noValue : wxString(fields.call);
  const wxString speed = fields.wpm > 0 ? wxString::Format(_("%d WPM"), fields.wpm) : noValue;
  // The status arrives as a catalogue key, so it is translated here.
  const wxString status =
      fields.status ? wxGetTranslation(wxString::FromUTF8(fields.status)) : noValue;
  return wxString::Format(_("Frequency: %s  |  CALL: %s  |  Speed: %s  |  Status: %s"),
                          frequencyField(fields), call, speed, status);
}

}  // namespace kestrune
