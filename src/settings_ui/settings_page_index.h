// The notebook pages of the settings dialog, in notebook order; a failed check names the page to
// show by its position.
#pragma once

namespace kestrune {

enum class SettingsPage : int {
  Radio = 0,
  Audio = 1,
  Cat = 2,
  Misc = 3,
  Operator = 4,
  Network = 5,
  Calls = 6,
};

}  // namespace kestrune
