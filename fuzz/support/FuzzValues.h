// The values the workbook fuzz targets put into a worksheet before they
// save: a number, a text and an empty value over what the sheet holds. The
// tests that check a second save against the first put the same ones.
#pragma once

namespace nuv2xls {

class TWorkbook;
class TWorkSheet;

// Into every worksheet.
void PutFuzzValues(TWorkbook& workbook);
// Into one.
void PutFuzzValues(TWorkSheet& sheet);

}  // namespace nuv2xls
