// Texts for the operator built from a catalogue key and values known only when they happen: a
// number, an address, a library's own error text. The key is an English format with positional
// placeholders ("%1$s", "%2$s", ...), so a translation may put the values in another order; the
// catalogue tools check that a translation keeps the same placeholders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune {

// A value shown as it stands, never translated: a host and port, a path, a library's error text.
// Bytes as they came; the interface decodes them (UTF-8, else the locale's encoding).
struct VerbatimText {
  std::string bytes;
};

// Another catalogue key, translated along with the text that holds it.
struct CatalogueKey {
  const char* key;
};

// A whole number is written as integerText writes it, in every language.
using CatalogueArgument = std::variant<std::int64_t, VerbatimText, CatalogueKey>;

// A catalogue key (marked with N_() where it is written) and the values of its placeholders.
struct CatalogueText {
  const char* key;
  std::vector<CatalogueArgument> arguments;
};

// `format` with each "%N$s" replaced by values[N - 1] and each plain "%s" by the next value in
// order; "%%" gives "%". A placeholder without a value and any other '%' stay as written, so a
// faulty translation shows a wrong text rather than reading past the values.
std::string fillPlaceholders(std::string_view format, const std::vector<std::string>& values);

// The untranslated text: numbers as integerText writes them, verbatim bytes as they stand,
// nested keys in English.
std::string englishText(const CatalogueText& text);

}  // namespace kestrune
