// Formula cells and the records that travel with them.
#pragma once
#include "xls/records/CellRecord.h"

#include <memory>

namespace nuv2xls {

NUV2XLS_PLAIN_RECORD(TArrayRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TTableRecord, TBaseRecord);

// FORMULA: owns the TABLE and ARRAY records that followed it and writes them
// after itself (ARRAY first).
class TFormulaRecord : public TCellRecord {
    NUV2XLS_RECORD_CLASS(TFormulaRecord)
public:
    static constexpr size_t FixedLength = 22;
    TFormulaRecord(uint16_t recordId, TRecordBody body);

    std::unique_ptr<TBaseRecord> Clone() const override;
    void WriteTo(TRecordOutput& stream) override;
    int64_t StoredSize() const override;
    int64_t PayloadSize() const override;
    bool IsFormula() const override { return true; }

    // An earlier record of the same kind is freed.
    void AttachTable(std::unique_ptr<TBaseRecord> table) { Table = std::move(table); }
    void AttachArray(std::unique_ptr<TBaseRecord> array) { Array = std::move(array); }
    TBaseRecord* GetTable() const { return Table.get(); }
    TBaseRecord* GetArray() const { return Array.get(); }

    uint16_t OptionFlags() const { return GetWord(14); }
    uint16_t FormulaLength() const { return GetWord(20); }

private:
    std::unique_ptr<TBaseRecord> Table;
    std::unique_ptr<TBaseRecord> Array;
};

// STRING: the text result of the formula before it. Formulas write their own
// STRING records, so this one is never written.
class TStringRecord : public TBaseRecord {
    NUV2XLS_RECORD_CLASS(TStringRecord)
public:
    using TBaseRecord::TBaseRecord;
    void WriteTo(TRecordOutput&) override {}
    int64_t StoredSize() const override { return 0; }
};

// SHRFMLA, keyed by the position of the FORMULA read just before it.
class TShrFmlaRecord : public TBaseRecord {
    NUV2XLS_RECORD_CLASS(TShrFmlaRecord)
public:
    using TBaseRecord::TBaseRecord;
    std::unique_ptr<TBaseRecord> Clone() const override;
    uint32_t Key = 0; // column * 65536 + row
};

} // namespace nuv2xls
