/*
 * Turns the state of the filter's controls into masks, times and pattern lists, and judges event
 * records by them. ApplyControls has to run after a change to the controls before PassesFilter
 * takes it into account. Time, type and importance are tested first; the class and the text
 * patterns follow only in full mode, so a quick pass does no pattern matching.
 */
#include "eventlog/EventFilter.h"

#include <cmath>

namespace nuv2xls {

namespace {

// A time in whole milliseconds: times within one millisecond compare equal.
long long Milliseconds(TDateTime t) { return std::llround(t * static_cast<double>(kMSecsPerDay)); }

}  // namespace

TfrmEventFilter::TfrmEventFilter(const StatusClassCatalogue& catalogue) : classes_(catalogue) {
  // Check-list positions equal catalogue positions, which PassesFilter relies on when it looks up
  // a class.
  for (int i = 0; i < classes_.Count(); ++i) Controls.clbClasses.Items.push_back(classes_.Name(i));
  Controls.clbClasses.Checked.assign(Controls.clbClasses.Items.size(), true);
}

std::string TfrmEventFilter::CheckListText() const {
  std::string text;
  for (bool on : Controls.clbClasses.Checked) text += on ? '1' : '0';
  return text;
}

void TfrmEventFilter::SetChecksFromText(const std::string& text) {
  auto& checked = Controls.clbClasses.Checked;
  // With four classes, the text "10" gives on, off, on, on; characters beyond the list are
  // ignored.
  for (size_t p = 0; p < checked.size(); ++p) checked[p] = !(p < text.size() && text[p] == '0');
}

void TfrmEventFilter::ApplyControls() {
  const TEventFilterControls& c = Controls;
  StartTime = c.dte.Start;
  EndTime = c.dte.End;
  uint16_t types = 0;
  if (c.cbStatus.Checked) types |= 0x0001;
  if (c.cbAlarm.Checked) types |= 0x0002;
  if (c.cbControl.Checked) types |= 0x0004;
  if (c.cbAcknowledge.Checked) types |= 0x0008;
  // This box covers two event-code bits, 0x0010 and 0x0020, as cbExtended covers 0x8000 and
  // 0x2000; a record needs just one bit in common with the mask.
  if (c.cbManualSet.Checked) types |= 0x0030;
  if (c.cbExtended.Checked) types |= 0xA000;
  TypeMask = types;
  uint16_t importance = 0;
  if (c.CheckBox5.Checked) importance |= 1;
  if (c.CheckBox6.Checked) importance |= 2;
  if (c.CheckBox7.Checked) importance |= 4;
  if (c.CheckBox8.Checked) importance |= 8;
  ImportanceMask = importance;
  ExcludeReserve = c.cbExcludeReserve.Checked;
  ExtFilterEnabled = c.EnableExtFilter.Checked;
  ApplyOrder = c.ApplyOrder.ItemIndex;
  MatchArea = c.MatchArea.ItemIndex;
  IncludePatterns.Assign(c.IncludeList.Lines);
  ExcludePatterns.Assign(c.ExcludeList.Lines);
  Controls.ObjectsList.Lines = ObjectPatterns.Lines();  // for the object list the settings lead
  ClassChecksText = CheckListText();
  Controls.ClassesChecks = ClassChecksText;
}

bool TfrmEventFilter::PassesExtended(const TEventLogRecord& record) const {
  if (!ExtFilterEnabled) return true;
  const std::string subject = MatchArea == 1 ? record.AddressText + " " + record.NameText : record.AddressText;
  auto included = [&] { return IncludePatterns.MatchesAny(subject, true); };
  auto excluded = [&] { return ExcludePatterns.MatchesAny(subject, false); };
  // Both orders demand a match in the include list and none in the exclude list; the order decides
  // which list is tested first and may spare the other.
  if (ApplyOrder == 0) return included() && !excluded();
  return !excluded() && included();
}

bool TfrmEventFilter::PassesFilter(TEventLogRecord& record, bool full) const {
  auto verdict = [&]() {
    // Half-open: an event at EndTime belongs to the next period.
    const long long t = Milliseconds(record.Time);
    if (t < Milliseconds(StartTime) || t >= Milliseconds(EndTime)) return false;
    if ((TypeMask & record.EventCode) == 0) return false;
    // Importance n from 2 to 5 is tested against bit n - 2, so 4 needs mask value 4; other
    // importances pass whatever the mask holds.
    switch (record.Importance) {
      case 2:
        if (!(ImportanceMask & 1)) return false;
        break;
      case 3:
        if (!(ImportanceMask & 2)) return false;
        break;
      case 4:
        if (!(ImportanceMask & 4)) return false;
        break;
      case 5:
        if (!(ImportanceMask & 8)) return false;
        break;
      default: break;
    }
    if (!full) return true;
    if (record.ClassNumber >= 0) {
      const int p = classes_.IndexOfNumber(record.ClassNumber);
      // Only an explicit "0" at the class's position rejects; a class without a number, unknown to
      // the catalogue or beyond the text passes.
      if (p >= 0 && static_cast<size_t>(p) < Controls.clbClasses.Checked.size() &&
          static_cast<size_t>(p) < ClassChecksText.size() && ClassChecksText[static_cast<size_t>(p)] == '0')
        return false;
    }
    if (!ObjectPatterns.MatchesAny(record.AddressText, true)) return false;
    if (!PassesExtended(record)) return false;
    if (ExcludeReserve && record.FromReserve) return false;
    return true;
  };
  // Stored for either verdict, so a record shown by an earlier pass is hidden when this one
  // rejects it.
  record.Visible = verdict();
  return record.Visible;
}

}  // namespace nuv2xls
