// The shared string table record and the cell that refers to one of its strings.
#pragma once
#include "xls/records/CellRecord.h"

namespace nuv2xls {

NUV2XLS_PLAIN_RECORD(TSSTRecord, TBaseRecord);

class TLabelSSTRecord : public TCellRecord {
    NUV2XLS_RECORD_CLASS(TLabelSSTRecord)
public:
    TLabelSSTRecord(uint16_t recordId, TRecordBody body) : TCellRecord(recordId, std::move(body), 10) {}
    uint32_t SSTIndex() const { return GetDWord(6); }
};

} // namespace nuv2xls
