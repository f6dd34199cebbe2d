// The values the workbook fuzz target puts into every worksheet before it
// saves: a number, a text and an empty value over what the sheet holds. The
// tests that check a second save against the first put the same ones.
#pragma once

namespace nuv2xls {

class TWorkbook;

void PutFuzzValues(TWorkbook& workbook);

}  // namespace nuv2xls
