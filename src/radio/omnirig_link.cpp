/*
 * Reads or sets the dial through an automation server on the calling thread. omniRigFrequency
 * enters an apartment held by a scope object and creates the server. It fetches the chosen rig
 * object, checks its status, and then calls either the tuning method or the receive-frequency
 * method. Each missing member or failed invocation is thrown with its own message.
 */
#include "radio/omnirig_link.h"

#include "app_info/catalogue_key.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

const std::wstring omniRigClassId = L"{0839E8C6-ED30-4950-8087-966F970F0CAE}";
constexpr std::int32_t rigOnline = 4;  // OmniRig's status of a radio that answers

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Leaves the apartment once, after every object obtained inside it has been released.
class Apartment {
 public:
  // Throwing here means no object exists, so the destructor's leave runs only for an apartment
  // that was entered.
  explicit Apartment(AutomationRuntime& runtime) : runtime(runtime) {
    if (runtime.enterApartment() == ApartmentEntry::Failed) {
      fail(N_("Could not initialize COM for OmniRig."));
    }
  }
  ~Apartment() { runtime.leaveApartment(); }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

 private:
  AutomationRuntime& runtime;
};

// Members are looked up by name on each call, so a server lacking one fails with its own message
// before anything is invoked.
void callOmniRig(AutomationObject& object, const std::wstring& name, AutomationCall call,
                 AutomationValue* result, const AutomationValue* argument) {
  const auto member = object.lookUp(name);
  if (!member) {
    fail(N_("The OmniRig installation lacks the requested CAT operation."));
  }
  if (!object.invoke(*member, call, argument, result)) {
    fail(N_("OmniRig could not complete the CAT operation."));
  }
}

}  // namespace

RadioHz omniRigFrequency(const RadioSettings& settings, RadioHz target,
                         AutomationRuntime& runtime) {
  // Declared first so that it is destroyed last: the server and rig references below are released
  // before the apartment is left.
  const Apartment apartment(runtime);
  const AutomationObjectRef omniRig = runtime.createLocalServer(omniRigClassId);
  if (!omniRig) {
    fail(N_("Could not open OmniRig. Install and configure OmniRig first."));
  }
  AutomationValue slot;
  // A rig setting of 2 selects the second slot; any other value selects the first.
  callOmniRig(*omniRig, settings.rig == 2 ? L"Rig2" : L"Rig1", AutomationCall::PropertyGet, &slot,
              nullptr);
  // The property must give a non-null object reference; any other kind of value counts as an
  // unavailable slot.
  const auto* rigRef = std::get_if<AutomationObjectRef>(&slot);
  if (rigRef == nullptr || !*rigRef) {
    fail(N_("The selected OmniRig slot is unavailable."));
  }
  AutomationObject& rig = **rigRef;
  AutomationValue status;
  callOmniRig(rig, L"Status", AutomationCall::PropertyGet, &status, nullptr);
  // A status that gives no 32-bit integer also fails this comparison.
  if (automationInt32(status) != rigOnline) {
    fail(N_("The selected OmniRig radio is offline."));
  }
  if (target != 0) {
    // The tuning argument is a 32-bit integer, so larger targets are refused rather than
    // truncated.
    if (target > std::numeric_limits<std::int32_t>::max()) {
      fail(N_("OmniRig accepts frequencies up to 2147483647 Hz."));
    }
    const AutomationValue hertz = static_cast<std::int32_t>(target);
    callOmniRig(rig, L"SetSimplexMode", AutomationCall::Method, nullptr, &hertz);
    return target;
  }
  AutomationValue received;
  callOmniRig(rig, L"GetRxFrequency", AutomationCall::Method, &received, nullptr);
  const auto hertz = automationInt32(received);
  // A missing or non-positive reading is refused, so a read returns at least 1 Hz.
  if (!hertz || *hertz < 1) {
    fail(N_("OmniRig returned no receive frequency."));
  }
  return *hertz;
}

}  // namespace kestrune
