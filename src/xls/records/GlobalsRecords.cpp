/*
 * Checks the version of a BOF record and converts sheet and code names between record bodies and
 * text through TExcelString.
 */
#include "xls/records/GlobalsRecords.h"

#include "xls/records/ExcelString.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"

namespace nuv2xls {

TBOFRecord::TBOFRecord(uint16_t recordId, TRecordBody&& body) : TBaseRecord(recordId, std::move(body)) {
  // The length is tested first, so Version is not asked of a body too short to hold it.
  if (BodyLength() < 2 || Version() != Biff8Version) throw EXlsRecordError(RecordMessages::InvalidExcelVersion);
}

std::u16string TBoundSheetRecord::SheetName() const {
  // The name follows the 4-byte position and 2-byte options.
  TRecordCursor cursor{this, 6};
  return TExcelString::CreateFromRecord(1, cursor).Text();
}

std::unique_ptr<TCodeNameRecord> TCodeNameRecord::FromName(std::u16string_view name) {
  return std::make_unique<TCodeNameRecord>(RecordId::CodeName,
                                           TExcelString::CreateFromText(2, false, name).ToBytes(true));
}

std::u16string TCodeNameRecord::CodeName() const {
  TRecordCursor cursor{this, 0};
  return TExcelString::CreateFromRecord(2, cursor).Text();
}

}  // namespace nuv2xls
