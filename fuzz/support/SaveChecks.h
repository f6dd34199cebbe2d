// What the workbook fuzz targets check of a save: the bytes written are the
// sizes the save computed for its sheet offsets, and the output loads and
// saves again to the same bytes.
#pragma once
#include <cstdint>
#include <vector>

namespace nuv2xls {

class TWorkbook;

// The bytes the save computed: the globals and every sheet.
int64_t ComputedSize(const TWorkbook& workbook);
// Loads what a save wrote and saves it again; aborts unless it gives the
// same bytes. A failure to load is let through, and ends the run as a crash.
void RequireSameSecondSave(const std::vector<uint8_t>& first);

}  // namespace nuv2xls
