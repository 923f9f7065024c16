/*
 * Supplies this system's automation runtime: entering an apartment always reports Entered, leaving
 * does nothing, and every request for a local server returns null.
 */
#include "platform/automation.h"

namespace kestrune {
namespace {

class NoServers final : public AutomationRuntime {
 public:
  ApartmentEntry enterApartment() override { return ApartmentEntry::Entered; }
  void leaveApartment() override {}
  AutomationObjectRef createLocalServer(const std::wstring&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<AutomationRuntime> systemAutomationRuntime() {
  return std::make_unique<NoServers>();
}

}  // namespace kestrune
