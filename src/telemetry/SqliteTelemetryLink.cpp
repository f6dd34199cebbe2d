/*
 * Keeps one open store per handle in stores_, and the calls inherited from TStoreTelemetryLink
 * reach their store through that map. rlkConnect adds an entry, BeginReportReads may put a fresh
 * store under an unchanged handle, and rlkDisconnect destroys it. A TTelemetryStore pointer taken
 * from Store must therefore not be kept across either of the last two.
 */
#include "telemetry/SqliteTelemetryLink.h"

#include <cstdlib>
#include <cstring>

#include "platform/Paths.h"
#include "telemetry/TelemetryError.h"
#include "telemetry/TelemetrySetting.h"

namespace nuv2xls {

std::string TSqliteTelemetryLink::StorePath(const char* server) {
  if (!server) return {};
  std::string_view name(server);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return {};
  return JoinPath(JoinPath(ProgramFolder(), "Telemetry"), std::string(name) + ".db");
}

TTelemetryStore* TSqliteTelemetryLink::Store(TLinkHandle handle) {
  auto it = stores_.find(handle);
  return it == stores_.end() ? nullptr : it->second.get();
}

TLinkHandle TSqliteTelemetryLink::rlkConnect(const char* machine, const char* server, int, int, int) {
  connectError_.clear();
  if (!machine || std::strcmp(machine, ".") != 0) {
    connectError_ = "the embedded store serves the local machine \".\" only";
    return 0;
  }
  // The setting wins over the server name: when it gives a path, server is not examined, so even a
  // null one connects.
  std::string path = TelemetrySetting();
  if (path.empty()) path = StorePath(server);
  if (path.empty()) {
    connectError_ = "the server name \"" + std::string(server ? server : "") + "\" cannot name a store file";
    return 0;
  }
  auto store = std::make_unique<TTelemetryStore>();
  if (!store->Open(path)) {
    connectError_ = "\"" + path + "\": " + store->OpenError();
    return 0;
  }
  // A handle is taken only after Open succeeded, so a failed connect leaves latest_ on the earlier
  // connection.
  TLinkHandle handle = NewHandle();
  stores_[handle] = std::move(store);
  return handle;
}

int TSqliteTelemetryLink::rlkIsConnected(TLinkHandle handle) { return Store(handle) ? 1 : 0; }

void TSqliteTelemetryLink::rlkDisconnect(TLinkHandle handle) {
  stores_.erase(handle);
  // The map is ordered, so the greatest remaining handle takes over: with 1, 2 and 3 open, closing
  // 3 makes 2 the latest. Closing an older one changes nothing here.
  if (handle == latest_) latest_ = stores_.empty() ? 0 : stores_.rbegin()->first;
}

void TSqliteTelemetryLink::BeginReportReads(TLinkHandle handle) {
  auto it = stores_.find(handle);
  if (it == stores_.end()) return;  // reads of an unknown handle give no data, as outside a report
  std::unique_ptr<TTelemetryStore>& store = it->second;
  if (!store->StillAtPath()) {
    const std::string path = store->Path();
    // The replacement is opened before the old store is given up. If that fails, the old one stays
    // in the map under the same handle, and the next report checks the path again.
    auto fresh = std::make_unique<TTelemetryStore>();
    if (!fresh->Open(path))
      throw ETelemetryError(
          TelemetryStoreReadError(path, "the file was replaced or removed (" + fresh->OpenError() + ")"));
    store = std::move(fresh);
  }
  store->BeginReads();
}

void TSqliteTelemetryLink::EndReportReads(TLinkHandle handle) noexcept {
  if (TTelemetryStore* store = Store(handle)) store->EndReads();
}

std::vector<TArchiveRow> TSqliteTelemetryLink::ArchiveRows(TTelemetryStore& store, int kind, uint16_t channel,
                                                           uint16_t rtu, uint16_t point, int archive, int64_t after,
                                                           int64_t upTo) {
  std::vector<TArchiveRow> rows;
  if (!store.ArchiveRange(kind, channel, rtu, point, archive, after, upTo, rows))
    throw ETelemetryError("Чтение архива из хранилища телеметрии не удалось");
  return rows;
}

}  // namespace nuv2xls
