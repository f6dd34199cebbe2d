// Facade operations whose record layers are not wired in yet.
#include "xls/XLSFile.h"

namespace nuv2xls {

namespace {
[[noreturn]] void NotWired(const char* what) { throw EXlsFileError(std::string(what) + " is not available yet"); }
} // namespace

void TXLSFile::PutCellValue(int, int, const TVariant&) { NotWired("PutCellValue"); }
std::u16string TXLSFile::CellCommentText(int, int) { ActiveSheetSection(); return {}; }

} // namespace nuv2xls
