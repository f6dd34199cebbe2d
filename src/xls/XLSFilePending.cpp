// Facade operations whose record layers are not wired in yet.
#include "xls/XLSFile.h"

namespace nuv2xls {

namespace {
[[noreturn]] void NotWired(const char* what) { throw EXlsFileError(std::string(what) + " is not available yet"); }
} // namespace

void TXLSFile::PutCellValue(int, int, const TVariant&) { NotWired("PutCellValue"); }
std::u16string TXLSFile::DefinedNameText(int index) { NameRecord(index); NotWired("DefinedNameText"); }
int TXLSFile::DefinedNameFirstRow(int index) { NameRecord(index); NotWired("DefinedNameFirstRow"); }
int TXLSFile::DefinedNameLastRow(int index) { NameRecord(index); NotWired("DefinedNameLastRow"); }
int TXLSFile::DefinedNameFirstColumn(int index) { NameRecord(index); NotWired("DefinedNameFirstColumn"); }
int TXLSFile::DefinedNameLastColumn(int index) { NameRecord(index); NotWired("DefinedNameLastColumn"); }
int TXLSFile::DefinedNameSheet(int index) { NameRecord(index); NotWired("DefinedNameSheet"); }
std::u16string TXLSFile::CellCommentText(int, int) { ActiveSheetSection(); return {}; }

} // namespace nuv2xls
