/*
 * Copies an embedded store into a PostgreSQL schema and opens a link to the copy on first use. A
 * server is known by its state file: PgSettingOf turns the folder named there into a connection
 * setting, which is put in the environment just while the rows are copied or the link is created
 * and connected. TOwnPgServer drives a server through the shell script, and TPgStoreCopy needs
 * that server running from its constructor on.
 */
#include "ReportPgStore.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "PgStore.h"
#include "ReportStore.h"
#include "telemetry/PgConnection.h"
#include "telemetry/PgTelemetryLink.h"
#include "telemetry/TelemetryFactory.h"
#include "telemetry/TelemetrySetting.h"

namespace nuv2xls::test {

namespace {

const std::string kServerScript = std::string(NUV2XLS_SOURCE_DIR) + "/tests/telemetry/pg_test_server.sh";

// NUV2XLS_TELEMETRY set for the life of the object, the old value restored after.
class TSettingScope {
 public:
  explicit TSettingScope(const std::string& setting) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
    // empty optional means the variable was not set, so the destructor unsets it instead of
    // leaving it empty.
    if (const char* old = std::getenv(kTelemetrySettingName)) kept_ = old;
    setenv(kTelemetrySettingName, setting.c_str(), 1);
  }
  ~TSettingScope() {
    if (kept_)
      setenv(kTelemetrySettingName, kept_->c_str(), 1);
    else
      unsetenv(kTelemetrySettingName);
  }

 private:
  std::optional<std::string> kept_;
};

}  // namespace

std::string PgSettingOf(const std::string& stateFile) {
  std::ifstream state(stateFile);
  std::string folder;
  // A missing state file makes getline fail and leaves folder empty, so the result is an empty
  // setting and no exception. A first line of /tmp/a gives "postgresql:host=/tmp/a dbname=postgres
  // user=nuv2xls".
  std::getline(state, folder);
  return folder.empty() ? "" : "postgresql:host=" + folder + " dbname=postgres user=nuv2xls";
}

std::string SharedPgSetting() { return PgSettingOf(NUV2XLS_PG_STATE); }

TOwnPgServer::TOwnPgServer() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuv2xls-own-pg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  stateFile_ = folder_ + "/state";
  Run("start");
}

TOwnPgServer::~TOwnPgServer() {
  // The stop comes before the removal because the state file it is given lies in that folder. A
  // failing exit status is ignored here.
  RunCommand(ShellQuoted(kServerScript) + " stop " + ShellQuoted(stateFile_) + " 2>&1");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TOwnPgServer::Halt() { Run("halt"); }
void TOwnPgServer::Resume() { Run("resume"); }

void TOwnPgServer::Run(const char* action) {
  int status = -1;
  const std::string output =
      RunCommand(ShellQuoted(kServerScript) + " " + action + " " + ShellQuoted(stateFile_) + " 2>&1", &status);
  if (status != 0) throw std::runtime_error(std::string("pg_test_server.sh ") + action + ": " + output);
}

TPgStoreCopy::TPgStoreCopy(const std::string& setting, const std::string& storePath, const std::string& server)
    : setting_(setting), server_(server) {
  if (setting_.empty()) throw std::runtime_error("the test server is not running (ctest starts it)");
  TSettingScope scope(setting_);
  ReplacePgStore(server_, storePath);
}

TPgStoreCopy::~TPgStoreCopy() {
  // The link goes first, since DROP SCHEMA waits for sessions that hold locks on its tables. The
  // drop uses a session of its own because link_ may never have been made, and it is skipped when
  // that session does not open.
  if (handle_) link_->rlkDisconnect(handle_);
  std::vector<std::string> keywords, values;
  std::string error;
  TPgConnection session;
  if (TPgTelemetryLink::ConnectParameters(*PostgresConnectionText(setting_), ".", keywords, values, error) &&
      session.Open(keywords, values))
    session.Execute(("DROP SCHEMA IF EXISTS " + session.QuoteIdentifier(server_) + " CASCADE").c_str());
}

TTelemetryLink& TPgStoreCopy::Link() {
  if (!link_) {
    TSettingScope scope(setting_);
    link_ = CreateTelemetryLink();
    handle_ = link_->rlkConnect(".", server_.c_str(), 0, 0, 0);
    if (!handle_) throw std::runtime_error("the PostgreSQL copy does not open: " + link_->ConnectError());
    LoadStatusClasses(classes_, *link_, handle_);
  }
  return *link_;
}

TLinkHandle TPgStoreCopy::Handle() {
  // Called for its side effect: before the first Link() handle_ is still 0.
  Link();
  return handle_;
}

const StatusClassCatalogue& TPgStoreCopy::Classes() {
  Link();
  return classes_;
}

}  // namespace nuv2xls::test
