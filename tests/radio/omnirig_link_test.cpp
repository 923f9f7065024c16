/*
 * Tests omniRigFrequency against a scripted automation runtime. ScriptedObject answers member
 * lookups and calls from a table and logs every call into one log shared by all objects.
 * ScriptedRuntime counts apartment entry and exit and hands out its server object once.
 * OmniRigDouble wires an OmniRig object to two rig objects. In each case run gives every object
 * away to the code under test, then checks that no rig outlived the call and that the apartment
 * was left once, after the server was gone. automationInt32 conversions are tested at the end.
 */
#include "radio/omnirig_link.h"

#include "radio_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

namespace kestrune {
namespace {

// Both rigs report this receive frequency, and it is also a valid tuning target below the 32-bit
// limit.
constexpr RadioHz tuned = 14025000;

// An automation object whose members return scripted values; it logs every call it takes.
class ScriptedObject final : public AutomationObject {
 public:
  // call is the only kind of call the member answers. A mismatch fails just like fails = true, so
  // reading a method as a property, or the other way round, shows up as a failure.
  struct Member {
    AutomationCall call = AutomationCall::PropertyGet;
    AutomationValue result;
    bool fails = false;
  };
  // argument holds a copy of what was passed; it is empty when invoke got a null argument.
  struct Call {
    std::wstring name;
    AutomationCall call;
    std::optional<AutomationValue> argument;
  };

  // Every successful lookup appends a new id, even for a repeated name, so ids index ids in lookup
  // order. An unknown name returns nullopt, which models a missing member.
  std::optional<AutomationMemberId> lookUp(const std::wstring& name) override {
    const auto found = members.find(name);
    if (found == members.end()) {
      return std::nullopt;
    }
    ids.push_back(name);
    return static_cast<AutomationMemberId>(ids.size() - 1);
  }

  // The call is logged before it is checked, so failed calls also show up in calledNames. ids.at
  // throws for an id this object never issued.
  bool invoke(AutomationMemberId id, AutomationCall call, const AutomationValue* argument,
              AutomationValue* result) override {
    const std::wstring& name = ids.at(static_cast<std::size_t>(id));
    log->push_back({name, call, argument ? std::optional(*argument) : std::nullopt});
    const Member& member = members.at(name);
    if (member.fails || member.call != call) {
      return false;
    }
    if (result != nullptr) {
      *result = member.result;
    }
    return true;
  }

  std::map<std::wstring, Member> members;
  // Shared by all objects of one double, so calls on the OmniRig object and on either rig form a
  // single ordered sequence.
  std::shared_ptr<std::vector<Call>> log;

 private:
  std::vector<std::wstring> ids;
};

class ScriptedRuntime final : public AutomationRuntime {
 public:
  ApartmentEntry enterApartment() override {
    ++entered;
    return entry;
  }
  // Records whether the server object was already destroyed when the apartment is left; run
  // requires this.
  void leaveApartment() override {
    ++left;
    serverGoneBeforeLeaving = watched.expired();
  }
  // Hands the server out only once: exchange leaves null behind. watched lets leaveApartment see
  // whether the last owner has let go.
  AutomationObjectRef createLocalServer(const std::wstring& classId) override {
    requestedClass = classId;
    watched = server;
    return std::exchange(server, nullptr);
  }

  ApartmentEntry entry = ApartmentEntry::Entered;
  AutomationObjectRef server;
  std::weak_ptr<AutomationObject> watched;
  std::wstring requestedClass;
  int entered = 0;
  int left = 0;
  bool serverGoneBeforeLeaving = false;
};

// OmniRig with two online rigs; each case changes what it needs before `run`.
class OmniRigDouble {
 public:
  // Both rigs report status 4 and the tuned receive frequency, and SetSimplexMode answers a method
  // call with no result. The Rig1 and Rig2 properties return references that share ownership with
  // the double's own pointers.
  OmniRigDouble() {
    for (auto* rig : {&rig1, &rig2}) {
      *rig = std::make_shared<ScriptedObject>();
      (*rig)->log = log;
      (*rig)->members[L"Status"] = {AutomationCall::PropertyGet, std::int32_t{4}};
      (*rig)->members[L"GetRxFrequency"] = {AutomationCall::Method, std::int32_t{tuned}};
      (*rig)->members[L"SetSimplexMode"] = {AutomationCall::Method, {}};
    }
    omniRig = std::make_shared<ScriptedObject>();
    omniRig->log = log;
    omniRig->members[L"Rig1"] = {AutomationCall::PropertyGet, AutomationObjectRef(rig1)};
    omniRig->members[L"Rig2"] = {AutomationCall::PropertyGet, AutomationObjectRef(rig2)};
  }

  // One call against the double, which hands its objects over for the call; returns the
  // failure message, empty on success.
  std::string run(RadioHz target, int rig = 1) {
    // The OmniRig object moves into the runtime and the double drops its rig pointers, keeping
    // only weak ones. Any rig still alive after the call must therefore be held by the code under
    // test.
    runtime.server = std::move(omniRig);
    const std::weak_ptr<ScriptedObject> rigs[] = {rig1, rig2};
    rig1.reset();
    rig2.reset();
    RadioSettings settings;
    settings.backend = RadioBackend::OmniRig;
    settings.rig = rig;
    const std::string failure =
        failureOf([&] { result = omniRigFrequency(settings, target, runtime); });
    runtime.server.reset();  // kept by the double when the call never asked for it
    for (const auto& weak : rigs) {
      EXPECT_TRUE(weak.expired()) << "a rig object outlived the call";
    }
    // A failed entry must not be matched by a leave; any other entry outcome needs exactly one.
    EXPECT_EQ(runtime.left, runtime.entry == ApartmentEntry::Failed ? 0 : 1);
    if (runtime.left == 1) {
      EXPECT_TRUE(runtime.serverGoneBeforeLeaving);
    }
    return failure;
  }

  // Names in call order across all objects, failed calls included.
  std::vector<std::wstring> calledNames() const {
    std::vector<std::wstring> names;
    for (const auto& call : *log) {
      names.push_back(call.name);
    }
    return names;
  }

  std::shared_ptr<std::vector<ScriptedObject::Call>> log =
      std::make_shared<std::vector<ScriptedObject::Call>>();
  std::shared_ptr<ScriptedObject> omniRig, rig1, rig2;
  ScriptedRuntime runtime;
  RadioHz result = 0;
};

TEST(OmniRig, ReadsTheReceiveFrequencyOfRig1) {
  OmniRigDouble omni;
  EXPECT_EQ(omni.run(0), "");
  EXPECT_EQ(omni.result, tuned);
  EXPECT_EQ(omni.runtime.requestedClass, L"{0839E8C6-ED30-4950-8087-966F970F0CAE}");
  // Reading (target 0) looks up the slot, checks Status, then calls GetRxFrequency as a method
  // with no argument.
  EXPECT_EQ(omni.calledNames(), (std::vector<std::wstring>{L"Rig1", L"Status", L"GetRxFrequency"}));
  EXPECT_EQ((*omni.log)[0].call, AutomationCall::PropertyGet);
  EXPECT_EQ((*omni.log)[1].call, AutomationCall::PropertyGet);
  EXPECT_EQ((*omni.log)[2].call, AutomationCall::Method);
  EXPECT_FALSE((*omni.log)[2].argument);
  EXPECT_EQ(omni.runtime.entered, 1);
}

TEST(OmniRig, Rig2IsUsedOnlyWhenChosen) {
  // Only rig 2 selects Rig2; 1, 0, 3 and -2 all use Rig1. Rig2 reports 7030000, so the result
  // shows which rig was read.
  const std::pair<int, std::wstring> cases[] = {
      {2, L"Rig2"}, {1, L"Rig1"}, {0, L"Rig1"}, {3, L"Rig1"}, {-2, L"Rig1"}};
  for (const auto& [rig, slot] : cases) {
    OmniRigDouble omni;
    omni.rig2->members[L"GetRxFrequency"].result = std::int32_t{7030000};
    EXPECT_EQ(omni.run(0, rig), "") << rig;
    EXPECT_EQ(omni.result, slot == L"Rig2" ? 7030000 : tuned) << rig;
    EXPECT_EQ(omni.calledNames().front(), slot) << rig;
  }
}

TEST(OmniRig, TunesWithOne32BitArgumentUpToItsLimit) {
  // A nonzero target tunes instead of reading: SetSimplexMode gets the target as one int32, and
  // the result is the target itself with no read-back. 2147483647, the int32 maximum, still
  // passes.
  for (const RadioHz target : {tuned, RadioHz{2147483647}}) {
    OmniRigDouble omni;
    EXPECT_EQ(omni.run(target), "");
    EXPECT_EQ(omni.result, target);
    EXPECT_EQ(omni.calledNames(),
              (std::vector<std::wstring>{L"Rig1", L"Status", L"SetSimplexMode"}));
    EXPECT_EQ(omni.log->back().call, AutomationCall::Method);
    EXPECT_EQ(omni.log->back().argument,
              std::optional<AutomationValue>(static_cast<std::int32_t>(target)));
  }
  OmniRigDouble omni;
  // One above the int32 maximum is refused after Status and before any tuning call.
  EXPECT_EQ(omni.run(2147483648), "OmniRig accepts frequencies up to 2147483647 Hz.");
  EXPECT_EQ(omni.calledNames(), (std::vector<std::wstring>{L"Rig1", L"Status"}));
}

TEST(OmniRig, OnlyStatusFourIsOnline) {
  // The cases follow the automationInt32 rules below: 4.0, "4" and 4.5 (rounded half to even)
  // count as 4. 5.5 rounds to 6, true converts to -1, and empty, text and an object reference
  // fail.
  const std::pair<AutomationValue, bool> cases[] = {
      {std::int32_t{4}, true},
      {4.0, true},
      {std::wstring(L"4"), true},
      {std::int32_t{3}, false},
      {std::int32_t{1}, false},
      {AutomationValue{}, false},
      {true, false},
      {std::wstring(L"online"), false},
      {4.5, true},
      {5.5, false},
      {AutomationObjectRef(), false},
  };
  for (const auto& [status, online] : cases) {
    OmniRigDouble omni;
    omni.rig1->members[L"Status"].result = status;
    EXPECT_EQ(omni.run(0), online ? "" : "The selected OmniRig radio is offline.")
        << status.index();
    if (!online) {
      // An offline rig stops after Rig1 and Status.
      EXPECT_EQ(omni.calledNames().size(), 2u);
    }
  }
}

TEST(OmniRig, ASlotMustHoldARig) {
  // The slot must hold a non-null object reference; empty, a null reference, a number and a string
  // all give the slot error.
  for (const AutomationValue& slot :
       {AutomationValue{}, AutomationValue{AutomationObjectRef()}, AutomationValue{std::int32_t{1}},
        AutomationValue{std::wstring(L"Rig1")}}) {
    OmniRigDouble omni;
    omni.omniRig->members[L"Rig1"].result = slot;
    EXPECT_EQ(omni.run(0), "The selected OmniRig slot is unavailable.") << slot.index();
  }
}

TEST(OmniRig, TheReceiveFrequencyMustBeAPositive32BitNumber) {
  // The frequency must convert to an int32 above zero. 14025000.4 rounds down and a padded string
  // parses; zero, negatives, empty, text, 1e10 (beyond int32) and NaN are all reported alike.
  const std::pair<AutomationValue, RadioHz> cases[] = {
      {std::int32_t{1}, 1},
      {14025000.4, tuned},
      {std::wstring(L" 14025000 "), tuned},
      {std::int32_t{0}, 0},
      {std::int32_t{-5}, 0},
      {AutomationValue{}, 0},
      {std::wstring(L"VFO A"), 0},
      {1e10, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& [received, hertz] : cases) {
    OmniRigDouble omni;
    omni.rig1->members[L"GetRxFrequency"].result = received;
    const std::string failure = omni.run(0);
    if (hertz > 0) {
      EXPECT_EQ(failure, "") << received.index();
      EXPECT_EQ(omni.result, hertz);
    } else {
      EXPECT_EQ(failure, "OmniRig returned no receive frequency.") << received.index();
    }
  }
}

TEST(OmniRig, RuntimeAndServerFailuresHaveTheirOwnTexts) {
  {
    OmniRigDouble omni;
    omni.runtime.entry = ApartmentEntry::Failed;
    EXPECT_EQ(omni.run(0), "Could not initialize COM for OmniRig.");
    // A failed apartment entry stops before any server is requested.
    EXPECT_EQ(omni.runtime.requestedClass, L"");
  }
  {
    OmniRigDouble omni;
    // An apartment that was already entered still works, and run still expects one leave for it.
    omni.runtime.entry = ApartmentEntry::AlreadyEntered;
    EXPECT_EQ(omni.run(0), "");
  }
  {
    OmniRigDouble omni;
    // A null server gives the open error.
    omni.omniRig = nullptr;
    EXPECT_EQ(omni.run(0), "Could not open OmniRig. Install and configure OmniRig first.");
  }
}

TEST(OmniRig, MissingOrFailingMembersHaveTheirOwnTexts) {
  const std::wstring members[] = {L"Rig1", L"Status", L"GetRxFrequency", L"SetSimplexMode"};
  for (const std::wstring& name : members) {
    // SetSimplexMode is reached only when tuning, so its target is tuned; the other members are
    // reached when reading with 0.
    const RadioHz target = name == L"SetSimplexMode" ? tuned : 0;
    {
      OmniRigDouble omni;
      // Rig1 is a member of the OmniRig object, the others of rig 1.
      auto& owner = name == L"Rig1" ? *omni.omniRig : *omni.rig1;
      // A missing member and a member whose call fails give two different texts.
      owner.members.erase(name);
      EXPECT_EQ(omni.run(target), "The OmniRig installation lacks the requested CAT operation.")
          << std::string(name.begin(), name.end());
    }
    {
      OmniRigDouble omni;
      auto& owner = name == L"Rig1" ? *omni.omniRig : *omni.rig1;
      owner.members[name].fails = true;
      EXPECT_EQ(omni.run(target), "OmniRig could not complete the CAT operation.")
          << std::string(name.begin(), name.end());
    }
  }
}

TEST(AutomationInt32, ConvertsTheWayAutomationDoes) {
  // Empty is 0 and true is -1. Halves round to even (2.5 to 2, 3.5 to 4, -2.5 to -2), and a value
  // that rounds beyond int32, or infinity, fails. Strings may carry surrounding whitespace, a sign
  // or a fraction ("4.5" gives 4). An empty string, trailing text, the escaped character and an
  // object reference fail.
  const std::pair<AutomationValue, std::optional<std::int32_t>> cases[] = {
      {AutomationValue{}, 0},
      {true, -1},
      {false, 0},
      {std::int32_t{-7}, -7},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {2147483647.4, 2147483647},
      {2147483647.5, std::nullopt},
      {-2147483648.0, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::wstring(L"\t42 "), 42},
      {std::wstring(L"+42"), 42},
      {std::wstring(L"4.5"), 4},
      {std::wstring(L""), std::nullopt},
      {std::wstring(L"42x"), std::nullopt},
      {std::wstring(L"\u0664"), std::nullopt},
      {AutomationObjectRef(), std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(automationInt32(value), expected) << value.index();
  }
}

}  // namespace
}  // namespace kestrune
