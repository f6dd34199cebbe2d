// The one write path into a telemetry store: operator acknowledgements, which
// the event log viewer writes as type-8 events, each write one short
// transaction. An embedded store is switched to WAL journal mode on opening,
// so readers (the report task) never wait for these writes.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "telemetry/SqliteStatement.h"

namespace nuv2xls {

class EEventLogWrite : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Scopes of a general acknowledgement (address 0:0:0).
constexpr uint16_t kAcknowledgeAllStatus = 0x8000;
constexpr uint16_t kAcknowledgeAllAnalog = 0x8001;

struct TAcknowledgement {
  uint16_t Channel = 0, Rtu = 0, Point = 0;
  uint16_t Scope = 0;    // only for the address 0:0:0
  std::string Operator;  // UTF-8; delivered in cp866, at most 16 bytes
};

class TEventLogWriter {
 public:
  virtual ~TEventLogWriter() = default;

  // Writes the acknowledgements as type-8 events of importance 0 at the given
  // time, in one transaction: all of them or none. Throws EEventLogWrite.
  virtual void WriteAcknowledgements(const std::vector<TAcknowledgement>& acknowledgements, int64_t unixSeconds,
                                     int msec) = 0;

  // The event date text "dd.mm.yyyy hh:nn:ss.zzz" of a local time.
  static std::string DateText(int64_t unixSeconds, int msec);
};

// The writer of an embedded store file.
class TSqliteEventLogWriter : public TEventLogWriter {
 public:
  // Opens an existing store for writing and puts it in WAL journal mode.
  // Throws EEventLogWrite when it is not a store or cannot be switched.
  explicit TSqliteEventLogWriter(const std::string& path);

  void WriteAcknowledgements(const std::vector<TAcknowledgement>& acknowledgements, int64_t unixSeconds,
                             int msec) override;
  const std::string& JournalMode() const { return journalMode_; }

 private:
  std::string path_;
  std::string journalMode_;
  TSqliteDatabase db_;
  TSqliteStatement insert_;
};

}  // namespace nuv2xls
