/*
 * Extracts the dial for one radio number from a radio-info XML datagram. The bytes are screened
 * and then parsed by wxXmlDocument with logging silenced. The root's app, radio number, connection
 * and frequency fields are then checked in that order. Freq is read as tens of hertz and scaled to
 * hertz.
 */
#include "radio/radio_info.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <string>

#include "app_info/radio_frequency_limits.h"
#include "text/integer_text.h"

namespace kestrune {
namespace {

constexpr std::int64_t hertzPerUnit = 10;  // Freq counts tens of hertz
constexpr std::int64_t lowestTensOfHertz = 1;
// The division rounds down, so the scaled result never exceeds highestRadioHz.
constexpr std::int64_t highestTensOfHertz = highestRadioHz / hertzPerUnit;

bool isSpace(wxUniChar c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

wxString trimmed(const wxString& text) {
  auto begin = text.begin();
  auto end = text.end();
  while (begin != end && isSpace(*begin)) {
    ++begin;
  }
  while (end != begin && isSpace(*(end - 1))) {
    --end;
  }
  return wxString(begin, end);
}

// The trimmed text of the root's first direct child element of that name; empty when missing.
wxString field(const wxXmlNode& root, const wxString& name) {
  // Only direct children are searched, and the first element with the name wins over later ones.
  for (const wxXmlNode* child = root.GetChildren(); child != nullptr; child = child->GetNext()) {
    if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == name) {
      return trimmed(child->GetNodeContent());
    }
  }
  return wxString();
}

bool passesScreening(std::string_view& bytes) {
  // Trailing NUL padding is dropped; a NUL anywhere before it refuses the datagram.
  while (!bytes.empty() && bytes.back() == '\0') {
    bytes.remove_suffix(1);
  }
  if (bytes.find('\0') != std::string_view::npos) {
    return false;
  }
  // Document type declarations never reach the parser: no entity definitions, no expansion.
  return bytes.find("<!DOCTYPE") == std::string_view::npos;
}

}  // namespace

std::optional<RadioHz> radioInfoFrequency(std::string_view datagram, int radioNr) {
  if (!passesScreening(datagram)) {
    return std::nullopt;
  }
  wxXmlDocument document;
  {
    // Silences wx logging while a malformed datagram is loaded; the block ends the silence right
    // after loading.
    const wxLogNull quiet;
    wxMemoryInputStream stream(datagram.data(), datagram.size());
    if (!document.Load(stream, "UTF-8", 0)) {
      return std::nullopt;
    }
  }
  const wxXmlNode* root = document.GetRoot();
  if (root == nullptr || root->GetName() != "RadioInfo") {
    return std::nullopt;
  }
  if (field(*root, "app") != "N1MM" ||
      field(*root, "RadioNr") != wxString::FromUTF8(std::to_string(radioNr))) {
    return std::nullopt;
  }
  // Case is ignored only here: "false" or "FALSE" also mean disconnected, which gives 0 Hz rather
  // than nullopt.
  if (field(*root, "IsConnected").CmpNoCase("False") == 0) {
    return 0;
  }
  const auto tens = parseWrittenInteger(field(*root, "Freq").utf8_string());
  // E.g. a Freq of 707400 tens gives 7074000 Hz; zero, negative or too large counts are refused.
  if (!tens || *tens < lowestTensOfHertz || *tens > highestTensOfHertz) {
    return std::nullopt;
  }
  return *tens * hertzPerUnit;
}

}  // namespace kestrune
