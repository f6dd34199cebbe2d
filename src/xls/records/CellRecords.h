// The cell record classes, multiple-cell records, ROW and DIMENSIONS.
#pragma once
#include "xls/records/CellRecord.h"

namespace nuv2xls {

class TBlankRecord : public TCellRecord {
    NUV2XLS_RECORD_CLASS(TBlankRecord)
public:
    TBlankRecord(uint16_t recordId, TRecordBody body) : TCellRecord(recordId, std::move(body), 6) {}
};

class TNumberRecord : public TCellRecord {
    NUV2XLS_RECORD_CLASS(TNumberRecord)
public:
    TNumberRecord(uint16_t recordId, TRecordBody body) : TCellRecord(recordId, std::move(body), 14) {}
    double Number() const { return GetDouble(6); }
};

class TRKRecord : public TCellRecord {
    NUV2XLS_RECORD_CLASS(TRKRecord)
public:
    TRKRecord(uint16_t recordId, TRecordBody body) : TCellRecord(recordId, std::move(body), 10) {}
    uint32_t RK() const { return GetDWord(6); }
};

class TBoolErrRecord : public TCellRecord {
    NUV2XLS_RECORD_CLASS(TBoolErrRecord)
public:
    TBoolErrRecord(uint16_t recordId, TRecordBody body) : TCellRecord(recordId, std::move(body), 8) {}
    uint8_t RawValue() const { return GetByte(6); }
    bool IsError() const { return GetByte(7) != 0; }
};

NUV2XLS_PLAIN_RECORD(TLabelRecord, TCellRecord);
NUV2XLS_PLAIN_RECORD(TRStringRecord, TCellRecord);

NUV2XLS_PLAIN_RECORD(TMultipleValueRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TMulRKRecord, TMultipleValueRecord);
NUV2XLS_PLAIN_RECORD(TMulBlankRecord, TMultipleValueRecord);

class TRowRecord : public TBaseRowColRecord {
    NUV2XLS_RECORD_CLASS(TRowRecord)
public:
    using TBaseRowColRecord::TBaseRowColRecord;
};

NUV2XLS_PLAIN_RECORD(TDimensionsRecord, TBaseRecord);

} // namespace nuv2xls
