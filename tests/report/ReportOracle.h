// What a report built from the test store must hold, cell by cell, worked
// out from the template's names and link texts and the store's formulas.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/DateTime.h"

namespace nuv2xls::test {

// A number (as the cell holds it, widened from the link's float) or a text.
using TExpectedValue = std::variant<double, std::string>;
// (sheet, row, column), 1-based.
using TCellKey = std::tuple<int, int, int>;

struct TExpectedReport {
  std::map<TCellKey, TExpectedValue> Cells;
  // Top-left cells (row R - 1) of event tables: the five columns from there
  // down are left to the event tests.
  std::vector<TCellKey> EventTables;
  bool InEventTable(const TCellKey& cell) const;
};

// Reads the template with the workbook facade and walks its names as the
// builder's contract says.
TExpectedReport ExpectedReport(const std::string& templateFile, TDateTime reportTime);

std::string Shown(const TExpectedValue& value);

}  // namespace nuv2xls::test
