// The values a worksheet part holds in a window of columns from a row down,
// as text: for the template check, which warns of cells an event table
// would write over. Shared strings are looked up in the table's part.
#pragma once
#include <string>
#include <vector>

#include "xls/ExcelFile.h"

namespace nuv2xls {

class TZipPackage;

std::vector<TFilledCell> ReadFilledCells(const TZipPackage& package, const std::string& workbookPart,
                                         const std::string& sheetPart, int firstRow, int firstColumn, int lastColumn);

}  // namespace nuv2xls
