// Operator acknowledgements written into a store on PostgreSQL: type-8
// events in the server's schema, each write one transaction. A session the
// server has dropped is opened again by the next write.
#pragma once
#include <string>
#include <vector>

#include "telemetry/EventLogWriter.h"
#include "telemetry/PgConnection.h"

namespace nuv2xls {

class TPgEventLogWriter : public TEventLogWriter {
 public:
  // connection: the libpq text of the setting (no password in it); server:
  // the schema's name. Throws EEventLogWrite, whose message never quotes the setting.
  TPgEventLogWriter(const std::string& connection, const std::string& server);

  void WriteAcknowledgements(const std::vector<TAcknowledgement>& acknowledgements, int64_t unixSeconds,
                             int msec) override;

 private:
  void Open();

  std::vector<std::string> keywords_, values_;
  std::string where_;  // the store as messages name it
  std::string insert_;
  TPgConnection db_;
};

}  // namespace nuv2xls
