#include "support/StoreSupport.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/ScanFormatted.h"

namespace nuv2xls::test {

TTestStore::TTestStore() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuv2xls-eventlog-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  const std::string path = (folder_ / "store.db").string();
  TStoreWriter::Create(path);
  writer_ = std::make_unique<TStoreWriter>(path);
  writer_->Begin();
}

TTestStore::~TTestStore() {
  if (link_ && handle_) link_->rlkDisconnect(handle_);
  counted_.reset();
  link_.reset();
  writer_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TTestStore::Event(const std::string& dateText, int importance, int type, TStoreAddress a, const TEventFields& f) {
  int32_t d = 0, m = 0, y = 0, h = 0, n = 0, s = 0, fraction = 0;
  ScanFormatted(dateText.c_str(), "%d.%d.%d %d:%d:%d.%d", {&d, &m, &y, &h, &n, &s, &fraction});
  const int64_t utime = LocalDateTimeToUnix(EncodeDateTime({y, m, d, h, n, s, 0}));
  const int msec = dateText.size() < 23 ? fraction * 10 : fraction;
  writer_->InsertEvent(utime, msec, dateText, importance, type, a, f);
}

void TTestStore::Point(int kind, TStoreAddress a, const std::string& name, const std::string& properties) {
  writer_->UpsertPoint(kind, a, name, properties.empty() ? std::nullopt : std::optional<std::string>(properties),
                       std::nullopt);
}

TTelemetryLink& TTestStore::Connect() {
  writer_->Commit();
  writer_.reset();
  setenv("NUV2XLS_TELEMETRY", (folder_ / "store.db").string().c_str(), 1);
  link_ = CreateTelemetryLink();
  handle_ = link_->rlkConnect(".", "test", 0, 0, 0);
  unsetenv("NUV2XLS_TELEMETRY");
  if (!handle_) throw std::runtime_error("the test store does not open");
  counted_ = std::make_unique<TCountingLink>(*link_);
  return *counted_;
}

}  // namespace nuv2xls::test
