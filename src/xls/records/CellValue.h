// A cell value with its format, and the rich-text runs of a text.
#pragma once
#include "xls/records/Variant.h"

#include <cstdint>
#include <vector>

namespace nuv2xls {

struct TRTFRun {
  uint16_t FirstChar = 0;
  uint16_t FontIndex = 0;
  bool operator==(const TRTFRun&) const = default;
};
using TRTFRunList = std::vector<TRTFRun>;

struct TXlsCellValue {
  TVariant Value;
  // When assigning: -1 keeps the cell's format. When reading: -1 means no cell.
  int32_t FormatIndex = -1;
  bool IsFormula = false;
};

}  // namespace nuv2xls
