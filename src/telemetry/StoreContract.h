// What a telemetry store must answer for TStoreTelemetryLink to serve the
// library's calls from it: the reads, each "nothing there" as an empty
// optional (or nullptr), every other failure as ETelemetryError. The SQLite
// and PostgreSQL stores satisfy it; a new backend's store is checked against
// it where it is bound to the link, at compile time.
#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/TelemetryStore.h"

namespace nuv2xls {

template <class TStore>
concept TelemetryStoreReads = requires(TStore& store, const TStore& constStore, int kind, int channel, int rtu,
                                       int point, int archive, int64_t t, uint16_t mask, uint32_t index) {
  { store.Current(kind, channel, rtu, point) } -> std::same_as<std::optional<TStoredValue>>;
  { store.Archived(kind, channel, rtu, point, archive, t) } -> std::same_as<std::optional<TStoredValue>>;
  { constStore.ArchiveStep(archive) } -> std::same_as<std::optional<int64_t>>;
  { constStore.ServerTime() } -> std::same_as<std::optional<int64_t>>;
  { store.Name(kind, channel, rtu, point) } -> std::same_as<std::optional<std::string>>;
  { store.Properties(kind, channel, rtu, point) } -> std::same_as<std::optional<std::string>>;
  { store.SetpointName(channel, rtu, point, archive) } -> std::same_as<std::optional<std::string>>;
  { store.ClassText(archive) } -> std::same_as<std::optional<std::string>>;
  { store.PointClassText(channel, rtu, point) } -> std::same_as<std::optional<std::string>>;
  { store.Events(t, t, mask, t, archive) } -> std::same_as<std::vector<TStoredEvent>>;
  { store.Message(index) } -> std::same_as<std::optional<TStoredMessage>>;
  { store.FindAlarm(index, index, index) } -> std::same_as<std::optional<TStoredAlarm>>;
  { constStore.TcErrorText(uint8_t{}) } -> std::same_as<const std::string*>;
};

}  // namespace nuv2xls
