// A link connected to the fixture store, built once per test process.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "StoreFixture.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls::test {

class TLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TTempFolder;
    BuildFixtureStore(StorePath());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string StorePath() { return folder_->File("fixture.db"); }

  void SetUp() override {
    setenv("NUV2XLS_TELEMETRY", StorePath().c_str(), 1);
    link_ = CreateTelemetryLink();
    handle_ = link_->rlkConnect(".", "fixture", 0, 0, 0);
    ASSERT_NE(handle_, 0);
  }
  void TearDown() override {
    link_->rlkDisconnect(handle_);
    unsetenv("NUV2XLS_TELEMETRY");
  }

  float Analog(uint16_t c, uint16_t r, uint16_t p, const char* time = nullptr, uint16_t parameter = 0) {
    return link_->rlkAnalog(handle_, c, r, p, time, parameter);
  }

  static inline TTempFolder* folder_ = nullptr;
  std::unique_ptr<TTelemetryLink> link_;
  TLinkHandle handle_ = 0;
};

} // namespace nuv2xls::test
