// What the report builder needs of the event log view to fill event tables.
#pragma once
#include <string>

#include "platform/DateTime.h"

namespace nuv2xls {

struct TEventRowTexts {
  std::string DateText, NameText, StateText, TypeText, OperatorText;
};

class TEventTableSource {
 public:
  virtual ~TEventTableSource() = default;
  // Creates the one event log view of the run; false when it cannot be made.
  virtual bool CreateEventLogView() = 0;
  virtual void LoadFilterFile(const std::string& filterName) = 0;
  virtual void SetTimeRange(TDateTime start, TDateTime end) = 0;
  virtual TDateTime StartTime() const = 0;
  virtual TDateTime EndTime() const = 0;
  virtual void ReqBtnClick() = 0;
  virtual int RecordCount() const = 0;
  virtual TEventRowTexts Record(int index) const = 0;
};

}  // namespace nuv2xls
