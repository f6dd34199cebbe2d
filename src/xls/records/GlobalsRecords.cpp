#include "xls/records/GlobalsRecords.h"

#include "xls/records/RecordError.h"

namespace nuv2xls {

TBOFRecord::TBOFRecord(uint16_t recordId, TRecordBody body) : TBaseRecord(recordId, std::move(body))
{
    if (BodyLength() < 2 || Version() != Biff8Version)
        throw EXlsRecordError(RecordMessages::InvalidExcelVersion);
}

} // namespace nuv2xls
