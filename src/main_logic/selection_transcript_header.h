// The transcript header line in the user's language.
#pragma once

#include <wx/string.h>

#include "main_logic/selection_transcript_plan.h"

namespace kestrune {

// "Frequency: …  |  CALL: …  |  Speed: …  |  Status: …", "—" for every field without a value.
wxString transcriptHeaderText(const TranscriptHeaderFields& fields);

}  // namespace kestrune
