// Report building as the schedule calls it: the builder over the run's
// connection, the workbook facade and the run's one event log view.
#pragma once
#include <memory>

#include "report/EventLogTableSource.h"
#include "report/ReportBuilder.h"
#include "task/ReportServices.h"
#include "task/TaskContext.h"

namespace nuv2xls {

class TTaskReportBuilder final : public TReportBuilderService {
 public:
  TTaskReportBuilder(TTaskContext& context, TFacadeFactory createFacade);

  std::string BuildReport(const std::string& reportFile, const std::string& templateFile, int periodMinutes,
                          TDateTime reportTime) override;
  TBuildFailure LastFailure() const override { return builder_ ? builder_->LastFailure() : TBuildFailure::None; }
  void ResetEventLogView() override { Release(); }
  void ReleaseEventLogView() override { Release(); }

 private:
  void Release();

  TTaskContext& context_;
  TFacadeFactory createFacade_;
  // Made at the first report, once the connection is up.
  std::unique_ptr<TEventLogTableSource> events_;
  std::unique_ptr<TReportBuilder> builder_;
};

}  // namespace nuv2xls
