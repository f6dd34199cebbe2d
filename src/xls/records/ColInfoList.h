// The format index of each column of a sheet, from its COLINFO records.
#pragma once
#include <array>
#include <cstdint>

namespace nuv2xls {

class TColInfoRecord;

class TColInfoList {
 public:
  static constexpr int ColumnCount = 256;
  // A later record for a column replaces an earlier one.
  void Add(const TColInfoRecord& record);
  void SetColumnFormat(int column, uint16_t formatIndex);
  // False when the column has no entry.
  bool ColumnFormat(int column, uint16_t& formatIndex) const;
  void Clear() { Formats.fill(NoEntry); }

 private:
  static constexpr int32_t NoEntry = -1;
  std::array<int32_t, ColumnCount> Formats = MakeEmpty();
  static std::array<int32_t, ColumnCount> MakeEmpty() {
    std::array<int32_t, ColumnCount> formats;
    formats.fill(NoEntry);
    return formats;
  }
};

}  // namespace nuv2xls
