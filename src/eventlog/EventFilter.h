// An event filter: its controls (the persistent state that filter files
// store) and the settings derived from them, which the event query tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "eventlog/EventLogRecord.h"
#include "eventlog/EventPatterns.h"
#include "platform/DateTime.h"
#include "telemetry/StatusClassCatalogue.h"

namespace nuv2xls {

struct TCheckBox {
  std::string Name, Caption;
  bool Checked = false;
};

struct TRadioGroup {
  std::string Name, Caption;
  std::vector<std::string> Items;
  int ItemIndex = 0;
};

struct TMemo {
  std::string Name;
  std::vector<std::string> Lines;
};

struct TCheckListBox {
  std::string Name, Caption;
  std::vector<std::string> Items;
  std::vector<bool> Checked;
};

struct TDateTimeRange {
  std::string Name, Caption;
  TDateTime Start = 0, End = 0;
};

// The controls with their states when a filter is created.
struct TEventFilterControls {
  TCheckBox cbStatus{"cbStatus", "Телесигналы", true};
  TCheckBox cbAlarm{"cbAlarm", "Выход ТИТ за уставки", true};
  TCheckBox cbControl{"cbControl", "Телеуправление", true};
  TCheckBox cbAcknowledge{"cbAcknowledge", "Квитирование оператором", true};
  TCheckBox cbManualSet{"cbManualSet", "Ручная установка ТС/ТИТ", true};
  TCheckBox cbExtended{"cbExtended", "Текстовые сообщения", true};
  TCheckBox CheckBox5{"CheckBox5", "Оперативное состояние", false};
  TCheckBox CheckBox6{"CheckBox6", "Предупредительные 2", true};
  TCheckBox CheckBox7{"CheckBox7", "Предупредительные 1", true};
  TCheckBox CheckBox8{"CheckBox8", "Аварийные", true};
  TCheckBox cbExcludeReserve{"cbExcludeReserve", "Исключать события от резервных каналов", false};
  TCheckBox EnableExtFilter{"EnableExtFilter", "Разрешить применение расширенного фильтра", false};
  TRadioGroup ApplyOrder{"ApplyOrder", "", {"Включая, исключая", "Исключая, включая"}, 0};
  TRadioGroup MatchArea{"MatchArea", "", {"Только ТМ адрес", "Адрес и наименование"}, 0};
  TMemo IncludeList{"IncludeList", {}};
  TMemo ExcludeList{"ExcludeList", {}};
  TMemo ObjectsList{"ObjectsList", {}};
  TCheckListBox clbClasses{"clbClasses", "Классы ТС", {}, {}};
  TDateTimeRange dte{"dte", "Выборка данных", EncodeDate(1970, 1, 1), EncodeDate(3000, 1, 1)};
  // The stored form of the class checks: one "0"/"1" per check-list position.
  std::string ClassesChecks;
};

class TfrmEventFilter {
 public:
  // The class check list is a copy of the catalogue, all checked.
  explicit TfrmEventFilter(const StatusClassCatalogue& catalogue);
  TfrmEventFilter(const TfrmEventFilter&) = delete;
  TfrmEventFilter& operator=(const TfrmEventFilter&) = delete;

  // Recomputes every setting from the controls.
  void ApplyControls();
  // Quick mode tests the time range, the type and the importance; full mode
  // everything. The range is half-open, [StartTime, EndTime), in whole
  // milliseconds. Stores the result in the record's Visible.
  bool PassesFilter(TEventLogRecord& record, bool full) const;

  // The class checks text of the check list ("1" checked, "0" not).
  std::string CheckListText() const;
  // Sets the check list from a ClassesChecks text: a position is on unless its
  // character is "0"; positions beyond the text are on.
  void SetChecksFromText(const std::string& text);
  const StatusClassCatalogue& Classes() const { return classes_; }

  TEventFilterControls Controls;

  // Settings (as before the first ApplyControls).
  uint16_t TypeMask = 0xFFFF;
  uint16_t ImportanceMask = 7;
  TDateTime StartTime = 0, EndTime = 0;
  bool ExcludeReserve = false;
  bool ExtFilterEnabled = false;
  int ApplyOrder = 0;
  int MatchArea = 0;
  TPatternList IncludePatterns, ExcludePatterns, ObjectPatterns;
  std::string ClassChecksText;

 private:
  bool PassesExtended(const TEventLogRecord& record) const;
  StatusClassCatalogue classes_;
};

}  // namespace nuv2xls
