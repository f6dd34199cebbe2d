/*
 * Translates the filter form between its controls and JSON, in both directions. Tables of member
 * pointers name the check boxes, radio groups and lists, and the describing, writing and reading
 * functions walk the same tables, so a control added to a table takes part in all three. The class
 * list has no table and is handled by hand in each of them. Reading checks a field's kind and size
 * before storing it, then rebuilds the object patterns and applies the controls, in that order.
 * Errors go out as ERequestError with a text for the page.
 */
#include "viewer/FilterJson.h"

namespace nuv2xls {

namespace {

using nlohmann::json;

// Bounds of what a page may send for one filter.
constexpr size_t kMaxPatternLines = 200;
// Counted in bytes of UTF-8, not characters: 1000 bytes hold 500 Cyrillic letters.
constexpr size_t kMaxPatternBytes = 1000;

// Pointers to members rather than to controls, so one table serves the const form being described
// and the form being filled. The order here is the order in which the page receives the boxes.
TCheckBox TEventFilterControls::*const kTypeChecks[] = {
    &TEventFilterControls::cbStatus,      &TEventFilterControls::cbAlarm,     &TEventFilterControls::cbControl,
    &TEventFilterControls::cbAcknowledge, &TEventFilterControls::cbManualSet, &TEventFilterControls::cbExtended,
};
TCheckBox TEventFilterControls::*const kImportanceChecks[] = {
    &TEventFilterControls::CheckBox5,
    &TEventFilterControls::CheckBox6,
    &TEventFilterControls::CheckBox7,
    &TEventFilterControls::CheckBox8,
};
TCheckBox TEventFilterControls::*const kOtherChecks[] = {
    &TEventFilterControls::cbExcludeReserve,
    &TEventFilterControls::EnableExtFilter,
};
TRadioGroup TEventFilterControls::*const kChoices[] = {&TEventFilterControls::ApplyOrder,
                                                       &TEventFilterControls::MatchArea};
// The caption is kept here because the description takes only the name from the memo itself.
struct TListCaption {
  TMemo TEventFilterControls::*List;
  const char* Caption;
};
const TListCaption kLists[] = {
    {&TEventFilterControls::IncludeList, "Включать (выражения, по одному в строке)"},
    {&TEventFilterControls::ExcludeList, "Исключать (выражения, по одному в строке)"},
    {&TEventFilterControls::ObjectsList, "Объекты (ТМ адреса, выражения)"},
};

// first points at a table of count entries; the size is passed along because an array argument
// decays to a pointer. The result keeps the table's order.
json Checks(const TEventFilterControls& c, TCheckBox TEventFilterControls::*const* first, size_t count) {
  json out = json::array();
  for (size_t i = 0; i < count; ++i) out.push_back({{"name", (c.*first[i]).Name}, {"caption", (c.*first[i]).Caption}});
  return out;
}

// An absent name leaves the box as it was. A null or a number such as 1 is refused, not converted
// to a boolean.
void ReadCheck(const json& controls, TCheckBox& box) {
  auto it = controls.find(box.Name);
  if (it == controls.end()) return;
  if (!it->is_boolean()) throw ERequestError("Поле фильтра " + box.Name + ": ожидается true или false");
  box.Checked = it->get<bool>();
}

// Accepts an index from 0 to the item count less one: a group of three items takes 0, 1 and 2. The
// comparison is made in 64 bits before narrowing to int, so a large number cannot wrap into a
// valid index.
void ReadChoice(const json& controls, TRadioGroup& group) {
  auto it = controls.find(group.Name);
  if (it == controls.end()) return;
  if (!it->is_number_integer() || it->get<int64_t>() < 0 ||
      it->get<int64_t>() >= static_cast<int64_t>(group.Items.size()))
    throw ERequestError("Поле фильтра " + group.Name + ": ожидается номер варианта");
  group.ItemIndex = it->get<int>();
}

// Lines are gathered apart and moved into the memo at the end, so a bad line leaves the old list
// whole. Empty lines between others survive: "a", "", "b", "" is stored as "a", "", "b".
void ReadList(const json& controls, TMemo& memo) {
  auto it = controls.find(memo.Name);
  if (it == controls.end()) return;
  if (!it->is_array() || it->size() > kMaxPatternLines)
    throw ERequestError("Поле фильтра " + memo.Name + ": ожидается список строк (не более " +
                        std::to_string(kMaxPatternLines) + ")");
  std::vector<std::string> lines;
  for (const json& line : *it) {
    if (!line.is_string() || line.get_ref<const std::string&>().size() > kMaxPatternBytes)
      throw ERequestError("Поле фильтра " + memo.Name + ": строка не длиннее " + std::to_string(kMaxPatternBytes) +
                          " байт");
    lines.push_back(line.get<std::string>());
  }
  // Trailing empty lines of a text area are not lines of the filter.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  memo.Lines = std::move(lines);
}

}  // namespace

// Describes the form without its present state, which FilterControlsToJson gives under the same
// names.
json FilterFormDescription(const TfrmEventFilter& filter) {
  const TEventFilterControls& c = filter.Controls;
  json choices = json::array();
  for (auto choice : kChoices) choices.push_back({{"name", (c.*choice).Name}, {"items", (c.*choice).Items}});
  json lists = json::array();
  for (const TListCaption& list : kLists) lists.push_back({{"name", (c.*list.List).Name}, {"caption", list.Caption}});
  return {
      {"types", Checks(c, kTypeChecks, std::size(kTypeChecks))},
      {"importance", Checks(c, kImportanceChecks, std::size(kImportanceChecks))},
      {"other", Checks(c, kOtherChecks, std::size(kOtherChecks))},
      {"choices", choices},
      {"lists", lists},
      {"classes", {{"name", c.clbClasses.Name}, {"caption", c.clbClasses.Caption}, {"items", c.clbClasses.Items}}},
  };
}

// The keys are those that FilterControlsFromJson looks up, so the object can be sent back as it
// is. The classes go out as booleans by position, in step with the "items" of the description.
json FilterControlsToJson(const TfrmEventFilter& filter) {
  const TEventFilterControls& c = filter.Controls;
  json out = json::object();
  for (auto box : kTypeChecks) out[(c.*box).Name] = (c.*box).Checked;
  for (auto box : kImportanceChecks) out[(c.*box).Name] = (c.*box).Checked;
  for (auto box : kOtherChecks) out[(c.*box).Name] = (c.*box).Checked;
  for (auto choice : kChoices) out[(c.*choice).Name] = (c.*choice).ItemIndex;
  for (const TListCaption& list : kLists) out[(c.*list.List).Name] = (c.*list.List).Lines;
  json classes = json::array();
  for (bool checked : c.clbClasses.Checked) classes.push_back(checked);
  out[c.clbClasses.Name] = classes;
  return out;
}

void FilterControlsFromJson(TfrmEventFilter& filter, const json& controls) {
  if (!controls.is_object()) throw ERequestError("Фильтр: ожидается объект с полями формы");
  TEventFilterControls& c = filter.Controls;
  for (auto box : kTypeChecks) ReadCheck(controls, c.*box);
  for (auto box : kImportanceChecks) ReadCheck(controls, c.*box);
  for (auto box : kOtherChecks) ReadCheck(controls, c.*box);
  for (auto choice : kChoices) ReadChoice(controls, c.*choice);
  for (const TListCaption& list : kLists) ReadList(controls, c.*list.List);
  if (auto it = controls.find(c.clbClasses.Name); it != controls.end()) {
    // The marks carry no class names, so the array must match the item list exactly; a shorter or
    // longer one would leave unclear which class a mark belongs to.
    if (!it->is_array() || it->size() != c.clbClasses.Items.size())
      throw ERequestError("Поле фильтра clbClasses: ожидается по отметке на каждый класс ТС (" +
                          std::to_string(c.clbClasses.Items.size()) + ")");
    for (size_t i = 0; i < it->size(); ++i) {
      if (!(*it)[i].is_boolean()) throw ERequestError("Поле фильтра clbClasses: ожидается true или false");
      c.clbClasses.Checked[i] = (*it)[i].get<bool>();
    }
  }
  // The object list is led by the settings: load them from the control first.
  filter.ObjectPatterns.Assign(c.ObjectsList.Lines);
  // Comes last, when both the controls and the object patterns hold their new values.
  filter.ApplyControls();
}

void CopyFilterControls(const TfrmEventFilter& from, TfrmEventFilter& to) {
  // The date range is one of the controls, so copying them whole would overwrite the target's own
  // range; it is saved here and put back.
  const TDateTimeRange range = to.Controls.dte;
  to.Controls = from.Controls;
  to.Controls.dte = range;
  // The patterns lie outside Controls and are not carried by the assignment above; they are
  // rebuilt from the copied list.
  to.ObjectPatterns.Assign(to.Controls.ObjectsList.Lines);
  to.ApplyControls();
}

}  // namespace nuv2xls
