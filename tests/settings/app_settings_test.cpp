/*
 * Checks that a TciSettings can be passed wherever a TciEndpoint is taken, and that AppSettings
 * copies are independent and compare equal only while their fields match.
 */
#include "settings/app_settings.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

std::string describe(const TciEndpoint& endpoint) {
  return endpoint.host + ":" + std::to_string(endpoint.port);
}

TEST(AppSettings, TciSettingsServeAsTheirEndpoint) {
  TciSettings tci;
  tci.host = "sdr.local";
  tci.port = 50001;
  tci.receiver = 1;
  EXPECT_EQ(describe(tci), "sdr.local:50001");
  // Setting receiver does not stop the endpoint part from equalling host and port alone.
  EXPECT_EQ(static_cast<const TciEndpoint&>(tci), (TciEndpoint{"sdr.local", 50001}));
}

TEST(AppSettings, CopiesAreIndependentAndCompareFieldByField) {
  AppSettings first;
  AppSettings copy = first;
  copy.network.password = "s3cret";
  EXPECT_EQ(first.network.password, "");
  EXPECT_NE(first, copy);
  copy.network.password.clear();
  EXPECT_EQ(first, copy);
  copy.tci.receiver = 1;
  EXPECT_NE(first, copy);
}

}  // namespace
}  // namespace kestrune
