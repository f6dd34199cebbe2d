/*
 * Appends operator acknowledgements to the events table of one PostgreSQL schema. The constructor
 * builds the connection parameters and the INSERT text, connects and checks the store's format
 * mark. Later writes reuse those parameters and that text, reconnecting first when the session is
 * no longer usable. Database errors caught here are rethrown as EEventLogWrite with the schema's
 * name in front.
 */
#include "telemetry/PgEventLogWriter.h"

#include "telemetry/EventPayload.h"
#include "telemetry/PgTelemetryLink.h"
#include "telemetry/PgTelemetrySchema.h"
#include "telemetry/TelemetryStoreSchema.h"

namespace nuv2xls {

TPgEventLogWriter::TPgEventLogWriter(const std::string& connection, const std::string& server)
    : where_("PostgreSQL schema " + server) {
  std::string error;
  // The machine "." lacks the leading "\\", so no host is taken from it.
  if (!TPgTelemetryLink::ConnectParameters(connection, ".", keywords_, values_, error)) throw EEventLogWrite(error);
  const std::string schema = PgQuotedIdentifier(server);
  insert_ = PgSchemaSql(
      "INSERT INTO {s}.events(utime, msec, date_text, importance, type, channel, rtu, point, scope, operator) "
      "VALUES($1, $2, $3, 0, $4, $5, $6, $7, $8, $9)",
      schema);
  Open();
  try {
    TPgResult format = db_.Exec(PgSchemaSql("SELECT value FROM {s}.meta WHERE key = 'format'", schema).c_str());
    // A missing schema or meta table makes the query itself throw, and the catch below gives both
    // cases one message.
    if (format.Rows() != 1 || format.Text(0, 0) != kStoreFormatName) throw ETelemetryError("no format mark");
  } catch (const ETelemetryError&) {
    throw EEventLogWrite(where_ + ": not a telemetry store");
  }
}

void TPgEventLogWriter::Open() {
  db_.Close();
  if (!db_.Open(keywords_, values_)) {
    // The error is copied before Close ends the connection it describes.
    const std::string error = db_.Error();
    db_.Close();
    throw EEventLogWrite(where_ + ": cannot connect for writing: " + error);
  }
}

void TPgEventLogWriter::WriteAcknowledgements(const std::vector<TAcknowledgement>& acknowledgements,
                                              int64_t unixSeconds, int msec) {
  if (acknowledgements.empty()) return;
  if (!db_.IsUsable()) Open();
  const std::string dateText = DateText(unixSeconds, msec);
  const std::string seconds = std::to_string(unixSeconds), milliseconds = std::to_string(msec),
                    type = std::to_string(kEventAcknowledge);
  try {
    db_.Exec("BEGIN");
    for (const TAcknowledgement& a : acknowledgements) {
      const std::string channel = std::to_string(a.Channel), rtu = std::to_string(a.Rtu),
                        point = std::to_string(a.Point), scope = std::to_string(a.Scope);
      // Scope is stored only when channel, rtu and point are all 0. With 0/0/0 and scope 5, $8 is
      // "5"; with 1/2/3 it is NULL.
      const bool general = a.Channel == 0 && a.Rtu == 0 && a.Point == 0;
      db_.Exec(insert_.c_str(), {seconds.c_str(), milliseconds.c_str(), dateText.c_str(), type.c_str(), channel.c_str(),
                                 rtu.c_str(), point.c_str(), general ? scope.c_str() : nullptr, a.Operator.c_str()});
    }
    db_.Exec("COMMIT");
  } catch (const ETelemetryError& e) {
    // Drops the rows inserted before the failure, so a batch is not left half written.
    db_.Execute("ROLLBACK");
    throw EEventLogWrite(where_ + ": cannot write the acknowledgements: " + e.what());
  }
}

}  // namespace nuv2xls
