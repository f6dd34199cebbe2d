#include "task/TaskReportBuilder.h"

namespace nuv2xls {

TTaskReportBuilder::TTaskReportBuilder(TTaskContext& context, TFacadeFactory createFacade)
    : context_(context), createFacade_(std::move(createFacade)) {}

std::string TTaskReportBuilder::BuildReport(const std::string& reportFile, const std::string& templateFile,
                                            int periodMinutes, TDateTime reportTime) {
  if (!builder_) {
    events_ = std::make_unique<TEventLogTableSource>(*context_.Link, context_.Connection, &context_.StatusClasses,
                                                     *context_.Printer);
    builder_ = std::make_unique<TReportBuilder>(*context_.Link, context_.Connection, *context_.Printer, createFacade_,
                                                events_.get());
  }
  return builder_->BuildReport(reportFile, templateFile, periodMinutes, reportTime);
}

// The builder goes with the view: its record of whether the view was made
// must not outlive it.
void TTaskReportBuilder::Release() {
  builder_.reset();
  events_.reset();
}

}  // namespace nuv2xls
