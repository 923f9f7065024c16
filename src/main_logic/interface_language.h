// Whether start-up failed to give the interface the language its setting asks for, and the
// status text that says so.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/catalogue_text.h"

namespace kestrune {

// What start-up asked for and found.
struct CatalogueSearch {
  std::string code;  // the language setting: "system", "en" or "zh_CN"; any other means "system"
  // The system's interface languages, most wanted first, as the toolkit reports them
  // ("de_DE", "zh_CN.UTF-8", "C").
  std::vector<std::string> systemLanguages;
  std::string besideProgram;  // the catalogue folder beside the executable
  std::string installed;      // the catalogue folder of an installed tree
  bool loaded = false;        // a catalogue of ours was loaded
};

// The status text when the setting asks for a language the program ships a catalogue for (the
// code itself, or the first system language that is English or one of those) and none was
// loaded. Empty when it was loaded, and when English is what the setting asks for: "en", or a
// system language that the program has no catalogue for.
std::optional<CatalogueText> missingCatalogueText(const CatalogueSearch& search);

}  // namespace kestrune
