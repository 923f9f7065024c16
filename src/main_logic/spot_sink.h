// Where a decoded call is announced: the telnet cluster server, or a TCI transceiver (over the
// receiver's own connection or a separate one).
#pragma once

#include <string>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

class SpotSink {
 public:
  virtual ~SpotSink() = default;
  // `call` is normalised; `rfHz` 0 means no radio frequency is known (the sink drops it).
  virtual void spot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq,
                    bool de) = 0;
};

}  // namespace kestrune
