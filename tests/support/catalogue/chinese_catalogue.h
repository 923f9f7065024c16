// The Simplified Chinese catalogue the build compiles, with the toolkit's own, installed as the
// toolkit's translations for the lifetime of the object; afterwards texts come back untranslated
// again. The process locale is left alone, so library texts (strerror, PulseAudio's) stay as they
// were.
#pragma once

namespace kestrune {

class ChineseCatalogue {
 public:
  ChineseCatalogue();
  ~ChineseCatalogue();
  ChineseCatalogue(const ChineseCatalogue&) = delete;
  ChineseCatalogue& operator=(const ChineseCatalogue&) = delete;

  // Whether the compiled catalogue was found and loaded.
  bool loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};

}  // namespace kestrune
