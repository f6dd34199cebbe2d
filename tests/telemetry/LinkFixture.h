// A link connected to the fixture store, built once per test process.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PgTestServer.h"
#include "StoreFixture.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls::test {

// Tests on this fixture share one SQLite store, built before the first of them, while each test
// gets a link and handle of its own. The store is therefore for reading only: a test that needs to
// damage or lock it works on a copy.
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
    // The variable has to name the store before rlkConnect. The server name "fixture" alone says
    // nothing about this temporary folder.
    setenv("NUV2XLS_TELEMETRY", StorePath().c_str(), 1);
    link_ = CreateTelemetryLink();
    handle_ = link_->rlkConnect(".", "fixture", 0, 0, 0);
    // A fatal failure here skips the test body, but TearDown still runs and passes the 0 on to
    // rlkDisconnect.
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

enum class TBackend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<TBackend>& info) {
  return info.param == TBackend::Sqlite ? "Sqlite" : "Postgres";
}

// The same fixture store behind each backend: the contract every backend keeps.
class TContractTest : public ::testing::TestWithParam<TBackend> {
 protected:
  // folder_ is still null when just the PostgreSQL backend ran, and deleting null does nothing.
  // Setting it back to null lets SetUp of a later suite build the store again.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  bool IsPostgres() const { return GetParam() == TBackend::Postgres; }
  // For SQLite this reads through folder_, so it may be called only after SetUp has made the
  // folder.
  std::string Setting() const { return IsPostgres() ? PgSetting() : folder_->File("fixture.db"); }

  // The store is made here at first use, not in SetUpTestSuite, because GetParam works only inside
  // a running test.
  void SetUp() override {
    if (IsPostgres()) {
      EnsurePgFixtureStore();
    } else if (!folder_) {
      folder_ = new TTempFolder;
      BuildFixtureStore(folder_->File("fixture.db"));
    }
    setenv("NUV2XLS_TELEMETRY", Setting().c_str(), 1);
    link_ = CreateTelemetryLink();
    handle_ = link_->rlkConnect(".", "fixture", 0, 0, 0);
    ASSERT_NE(handle_, 0) << link_->ConnectError();
  }
  void TearDown() override {
    link_->rlkDisconnect(handle_);
    unsetenv("NUV2XLS_TELEMETRY");
    for (const std::string& server : pgStores_) {
      TPgConnection session;
      OpenPgSession(session);
      session.Execute(("DROP SCHEMA IF EXISTS " + session.QuoteIdentifier(server) + " CASCADE").c_str());
    }
  }

  // A new empty store of this backend: the tool's name for it, and the server
  // name that connects to it (NUV2XLS_TELEMETRY set for both).
  std::pair<std::string, std::string> NewStore(const std::string& base) {
    if (!storeFolder_) storeFolder_ = std::make_unique<TTempFolder>();
    // With base "lost" in process 4711, PostgreSQL gives the tool "pg:lost_4711" and the server
    // "lost_4711"; SQLite gives a path ending in "lost.db" and the server "lost".
    std::string tool = IsPostgres() ? "pg:" + UniquePgServer(base) : storeFolder_->File(base + ".db");
    std::string server = IsPostgres() ? tool.substr(3) : base;
    // Noted before the tool runs, so TearDown also drops a schema whose creation failed halfway.
    if (IsPostgres()) pgStores_.push_back(server);
    setenv("NUV2XLS_TELEMETRY", IsPostgres() ? PgSetting().c_str() : tool.c_str(), 1);
    TToolResult r = RunStoreTool({"create", tool});
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that gives one back.
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return {tool, server};
  }

  float Analog(uint16_t c, uint16_t r, uint16_t p, const char* time = nullptr, uint16_t parameter = 0) {
    return link_->rlkAnalog(handle_, c, r, p, time, parameter);
  }

  static inline TTempFolder* folder_ = nullptr;
  std::unique_ptr<TTempFolder> storeFolder_;
  std::vector<std::string> pgStores_;
  std::unique_ptr<TTelemetryLink> link_;
  TLinkHandle handle_ = 0;
};

}  // namespace nuv2xls::test
