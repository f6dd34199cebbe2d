// The calculation chain without the cells whose formulas a report replaced
// by values; none when no cell is left in it.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace nuv2xls {

// (sheet id as the workbook gives it, "B5").
using TChainCells = std::set<std::pair<std::string, std::string>>;

std::optional<std::string> CalcChainWithout(std::string_view part, const TChainCells& removed,
                                            const std::string& fileName, const std::string& partName);

// A relationships or content-types part without the element at [begin, begin + length).
std::string WithoutElement(std::string_view part, size_t begin, size_t length);

}  // namespace nuv2xls
