// Starts the toolkit's base library once for a socket test program that has no toolkit of its own.
// Window test programs start the whole toolkit themselves and must not link this: its tear-down
// would clean the toolkit up under them.
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include <memory>

namespace kestrune {
namespace {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    initializer = std::make_unique<wxInitializer>();
    ASSERT_TRUE(initializer->IsOk());
    wxLog::EnableLogging(false);
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                          const wxString& message) {
      ADD_FAILURE() << "toolkit assertion at " << file << ":" << line << ": " << cond << " "
                    << message;
    });
  }
  void TearDown() override { initializer.reset(); }

 private:
  std::unique_ptr<wxInitializer> initializer;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace
}  // namespace kestrune
