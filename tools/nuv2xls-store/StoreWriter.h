// Writes into a telemetry store: the tool's only path for changing one.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "telemetry/EventPayload.h"
#include "telemetry/SqliteStatement.h"

namespace nuv2xls {

class EStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TStoreAddress {
  int Channel = 0, Rtu = 0, Point = 0;
};

class TStoreWriter {
 public:
  // Creates a new store file with the schema; throws when the file exists or cannot be made.
  static void Create(const std::string& path);

  // Opens an existing store for writing; throws when it is not a store.
  explicit TStoreWriter(const std::string& path);

  void Begin();
  void Commit();
  void Rollback();

  void UpsertPoint(int kind, TStoreAddress a, const std::optional<std::string>& name,
                   const std::optional<std::string>& properties, std::optional<int64_t> statusClass);
  void SetCurrent(int kind, TStoreAddress a, std::optional<double> value, std::optional<double> value2);
  // false when the point already has a value at this time in this archive.
  bool InsertArchive(int kind, TStoreAddress a, int archive, int64_t utime, std::optional<double> value,
                     std::optional<double> value2);
  void UpsertArchiveDef(int number, int64_t step, const std::string& name);
  bool ArchiveDefined(int number);
  void UpsertClass(int number, const std::string& text);
  void UpsertSetpoint(TStoreAddress a, int setpoint, const std::string& name);
  void UpsertAlarm(uint32_t address, uint32_t setpointKey, const std::string& name);
  void UpsertTcError(int code, const std::string& text);
  void UpsertMessage(uint32_t index, int kind, uint32_t code, const std::string& text1, const std::string& text2);
  void InsertEvent(int64_t utime, int msec, const std::string& dateText, int importance, int type, TStoreAddress a,
                   const TEventFields& fields);
  // value nullopt removes the key.
  void SetMeta(const std::string& key, const std::optional<std::string>& value);

  TSqliteDatabase& Database() { return db_; }

 private:
  void Run(TSqliteStatement& s);
  TSqliteStatement& Prepared(TSqliteStatement& s, const char* sql);

  std::string path_;
  TSqliteDatabase db_;
  TSqliteStatement point_, current_, archive_, archiveDef_, archiveDefined_, class_, setpoint_, alarm_, tcError_,
      message_, event_, metaSet_, metaDelete_;
};

}  // namespace nuv2xls
