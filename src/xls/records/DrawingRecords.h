// Drawing, comment and chart records: records that keep their bodies.
#pragma once
#include "xls/records/BaseRecord.h"

namespace nuv2xls {

NUV2XLS_PLAIN_RECORD(TXlsEscherRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TDrawingGroupRecord, TXlsEscherRecord);
NUV2XLS_PLAIN_RECORD(TDrawingRecord, TXlsEscherRecord);

// OBJ: starts with the common object data subrecord (ft 0x15).
class TObjRecord : public TBaseRecord {
    NUV2XLS_RECORD_CLASS(TObjRecord)
public:
    using TBaseRecord::TBaseRecord;
    uint16_t ObjectType() const { return GetWord(4); }
    uint16_t ObjectId() const { return GetWord(6); }
};

class TTXORecord : public TBaseRecord {
    NUV2XLS_RECORD_CLASS(TTXORecord)
public:
    using TBaseRecord::TBaseRecord;
    uint16_t TextLength() const { return GetWord(10); }
    uint16_t RunsLength() const { return GetWord(12); }
};

// NOTE: a cell comment's anchor cell and drawing object id.
class TNoteRecord : public TBaseRowColRecord {
    NUV2XLS_RECORD_CLASS(TNoteRecord)
public:
    using TBaseRowColRecord::TBaseRowColRecord;
    uint16_t Options() const { return GetWord(4); }
    uint16_t ObjectId() const { return GetWord(6); }
};

NUV2XLS_PLAIN_RECORD(TChartRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TBeginRecord, TChartRecord);
NUV2XLS_PLAIN_RECORD(TEndRecord, TChartRecord);
NUV2XLS_PLAIN_RECORD(TChartAIRecord, TChartRecord);

} // namespace nuv2xls
