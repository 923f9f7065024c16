// Late-bound calls on an out-of-process automation server: look a member up by name, then
// invoke it. Radio control programs on Windows are reached this way; this system has none, so
// its runtime starts no server and tests drive the same interface with a double.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace kestrune {

class AutomationObject;
using AutomationObjectRef = std::shared_ptr<AutomationObject>;

// The kinds of value the radio backends exchange with an automation server; monostate is the
// empty value, a null AutomationObjectRef the null object reference.
using AutomationValue =
    std::variant<std::monostate, bool, std::int32_t, double, std::wstring, AutomationObjectRef>;

enum class AutomationCall { PropertyGet, Method };

using AutomationMemberId = std::int32_t;

class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  // The id of the property or method of that exact name; nullopt when the object has none.
  virtual std::optional<AutomationMemberId> lookUp(const std::wstring& name) = 0;
  // One call with no named arguments and at most one positional argument; the result goes to
  // `result` when one is given. False when the call fails.
  virtual bool invoke(AutomationMemberId member, AutomationCall call,
                      const AutomationValue* argument, AutomationValue* result) = 0;
};

enum class ApartmentEntry {
  Entered,
  AlreadyEntered,  // the thread was in a single-threaded apartment already; still to be left
  Failed,
};

// The automation runtime as one thread sees it.
class AutomationRuntime {
 public:
  virtual ~AutomationRuntime() = default;
  // Joins the calling thread to a single-threaded apartment.
  virtual ApartmentEntry enterApartment() = 0;
  // Once for each entry that did not fail.
  virtual void leaveApartment() = 0;
  // Starts the local server registered for `classId` ("{…}" form) and returns its automation
  // object; null when it cannot be started.
  virtual AutomationObjectRef createLocalServer(const std::wstring& classId) = 0;
};

// This system's runtime: apartments need no set-up and no automation server is ever registered.
std::unique_ptr<AutomationRuntime> systemAutomationRuntime();

// The value as a 32-bit integer, converted the way automation converts values: empty is 0,
// true is -1, doubles round half to even, text holds a decimal number; nullopt when the value
// does not convert or does not fit.
std::optional<std::int32_t> automationInt32(const AutomationValue& value);

}  // namespace kestrune
