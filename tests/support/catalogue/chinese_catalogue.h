// The Simplified Chinese catalogue the build compiles, with the toolkit's own, installed as the
// toolkit's translations for the lifetime of the object; afterwards texts come back untranslated
// again.
#pragma once

#include <string>

namespace kestrune {

// Whether the texts of GTK and the C library (OK and Cancel, strerror, PulseAudio's) follow too.
enum class LibraryTexts {
  Kept,     // the process locale is left alone
  Chinese,  // the message locale moves as the program moves it, and back afterwards
};

class ChineseCatalogue {
 public:
  explicit ChineseCatalogue(LibraryTexts libraries = LibraryTexts::Kept);
  ~ChineseCatalogue();
  ChineseCatalogue(const ChineseCatalogue&) = delete;
  ChineseCatalogue& operator=(const ChineseCatalogue&) = delete;

  // Whether the compiled catalogue was found and loaded.
  bool loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
  bool localeMoved_ = false;
  std::string characters_;  // the locale categories to restore
  std::string messages_;
};

}  // namespace kestrune
