// What the schedule asks of report building and mailing.
#pragma once
#include <string>

#include "platform/DateTime.h"
#include "report/BuildFailure.h"

namespace nuv2xls {

class TReportBuilderService {
 public:
  virtual ~TReportBuilderService() = default;
  // Fills the template and saves it as reportFile; the empty text on success,
  // else one error text.
  virtual std::string BuildReport(const std::string& reportFile, const std::string& templateFile, int periodMinutes,
                                  TDateTime reportTime) = 0;
  // Why the latest BuildReport failed; a builder that cannot tell says the
  // template, which is tried again only once it has changed.
  virtual TBuildFailure LastFailure() const { return TBuildFailure::Template; }
  // The run's event log view: dropped when the schedule starts and ends.
  virtual void ResetEventLogView() {}
  virtual void ReleaseEventLogView() {}
};

class TReportMailerService {
 public:
  virtual ~TReportMailerService() = default;
  // Sends the report to the recipients the settings file names for its
  // template; the result lines, each ending in CR LF, or the empty text.
  virtual std::string MailReport(const std::string& reportFile) = 0;
  // At the start of a pass: the messages queued after a temporary failure
  // whose time has come are sent again; the same kind of lines.
  virtual std::string RetryQueued() { return {}; }
};

}  // namespace nuv2xls
