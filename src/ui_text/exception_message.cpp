#include "ui_text/exception_message.h"

#include <string>
#include <string_view>
#include <vector>

#include <wx/strconv.h>
#include <wx/translation.h>

#include "text/integer_text.h"
#include "text/shown_error.h"
#include "text/utf8_wide.h"
#include "ui_text/translated.h"

namespace kestrune {
namespace {

// Texts from the C library or the system come in the locale's encoding when it is not UTF-8;
// empty when neither reads them.
wxString decodedBytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  if (text.empty()) text = wxString(bytes.data(), wxConvLocal, bytes.size());
  return text;
}

// A value inside a sentence: bytes that no decoder reads show as replacement characters, so
// the sentence around them is still shown.
wxString decodedValue(std::string_view bytes) {
  wxString text = decodedBytes(bytes);
  if (text.empty()) text = wxString(wideFromUtf8(bytes));
  return text;
}

std::string utf8(const wxString& text) {
  const wxScopedCharBuffer bytes = text.utf8_str();
  return std::string(bytes.data(), bytes.length());
}

std::string argumentText(const CatalogueArgument& argument) {
  if (const auto* number = std::get_if<std::int64_t>(&argument)) {
    return integerText(*number);
  }
  if (const auto* verbatim = std::get_if<VerbatimText>(&argument)) {
    return utf8(decodedValue(verbatim->bytes));
  }
  return utf8(translated(std::get<CatalogueKey>(argument).key));
}

wxString translatedLines(const ShownFailure& failure) {
  wxString text;
  for (const CatalogueText& line : failure.lines()) {
    if (!text.empty()) text += '\n';
    text += translatedText(line);
  }
  return text;
}

wxString decodedWhat(const std::exception& error) {
  const char* what = error.what();
  return what == nullptr ? wxString() : decodedBytes(what);
}

}  // namespace

wxString translatedText(const CatalogueText& text) {
  std::vector<std::string> values;
  values.reserve(text.arguments.size());
  for (const CatalogueArgument& argument : text.arguments) {
    values.push_back(argumentText(argument));
  }
  return wxString::FromUTF8(fillPlaceholders(utf8(translated(text.key)), values));
}

wxString translatedFailure(const std::exception& error) {
  if (const auto* shown = dynamic_cast<const ShownFailure*>(&error)) {
    return translatedLines(*shown);
  }
  const wxString text = decodedWhat(error);
  // The catalogue's entry for the empty key is its header, never a message.
  return text.empty() ? text : wxGetTranslation(text);
}

wxString exceptionMessage(const std::exception& error) {
  wxString text;
  if (const auto* shown = dynamic_cast<const ShownFailure*>(&error)) {
    text = translatedLines(*shown);
    text.Trim(true).Trim(false);
  } else {
    // Trimmed first: the catalogue holds the sentence without the blanks around it.
    text = decodedWhat(error);
    text.Trim(true).Trim(false);
    if (!text.empty()) text = wxGetTranslation(text);
  }
  if (text.empty()) return _("The operation failed. No error details were available.");
  return text;
}

}  // namespace kestrune
