// Defined names and external references: records that keep their bodies.
#pragma once
#include "xls/records/BaseRecord.h"

namespace nuv2xls {

class TNameRecord : public TBaseRecord {
    NUV2XLS_RECORD_CLASS(TNameRecord)
public:
    using TBaseRecord::TBaseRecord;
    uint16_t Options() const { return GetWord(0); }
    uint8_t NameLength() const { return GetByte(3); }
    uint16_t FormulaLength() const { return GetWord(4); }
    // 1-based sheet index of a local name, 0 for a global one.
    uint16_t SheetIndex() const { return GetWord(8); }
};

NUV2XLS_PLAIN_RECORD(TSupBookRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TExternNameRecord, TBaseRecord);

class TExternSheetRecord : public TBaseRecord {
    NUV2XLS_RECORD_CLASS(TExternSheetRecord)
public:
    using TBaseRecord::TBaseRecord;
    uint16_t EntryCount() const { return GetWord(0); }
};

} // namespace nuv2xls
