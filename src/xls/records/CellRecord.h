// The base of every record that is one cell: row, column, format index.
#pragma once
#include "xls/records/BaseRecord.h"

namespace nuv2xls {

class TCellRecord : public TBaseRowColRecord {
    NUV2XLS_RECORD_CLASS(TCellRecord)
public:
    // A record read from the file; minimumLength is the class's fixed body.
    TCellRecord(uint16_t recordId, TRecordBody body, size_t minimumLength = 6);
    // A new cell: a zeroed body of that length with row, column and format set.
    TCellRecord(uint16_t recordId, uint16_t row, uint16_t column, uint16_t formatIndex, size_t bodyLength);

    uint16_t FormatIndex() const { return GetWord(4); }
    void SetFormatIndex(uint16_t formatIndex) { SetWord(4, formatIndex); }
};

} // namespace nuv2xls
