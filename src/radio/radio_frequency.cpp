/*
 * Sends one dial read or tune to the backend named in the settings, after refusing the read-only
 * backend, an unchosen backend and negative targets.
 */
#include "radio/radio_frequency.h"

#include "app_info/catalogue_key.h"

#include "platform/automation.h"
#include "radio/flrig_link.h"
#include "radio/omnirig_link.h"
#include "radio/rigctld_link.h"

#include <stdexcept>

namespace kestrune {

RadioHz radioFrequency(const RadioSettings& settings, RadioHz target) {
  // This switch only screens; any value not listed means no backend has been chosen.
  switch (settings.backend) {
    case RadioBackend::Rigctld:
    case RadioBackend::Flrig:
    case RadioBackend::OmniRig:
      break;
    case RadioBackend::N1mmUdp:
      throw std::runtime_error(N_("N1MM UDP Broadcast is read-only."));
    default:
      throw std::runtime_error(N_("Select a radio backend in Settings first."));
  }
  // A radio program may take a negative dial as given; it never reaches one.
  if (target < 0) {
    throw std::runtime_error(N_("The radio cannot be tuned to a negative frequency."));
  }
  switch (settings.backend) {
    case RadioBackend::Rigctld:
      return rigctldFrequency(settings, target);
    case RadioBackend::Flrig:
      return flrigFrequency(settings, target);
    default:
      // Only the OmniRig backend reaches here, since the first switch passes three backends and
      // the other two return above.
      return omniRigFrequency(settings, target, *systemAutomationRuntime());
  }
}

}  // namespace kestrune
