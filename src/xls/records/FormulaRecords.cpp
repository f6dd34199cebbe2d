#include "xls/records/FormulaRecords.h"

namespace nuv2xls {

TFormulaRecord::TFormulaRecord(uint16_t recordId, TRecordBody body)
    : TCellRecord(recordId, std::move(body), FixedLength)
{
}

std::unique_ptr<TBaseRecord> TFormulaRecord::Clone() const
{
    auto copy = TCellRecord::Clone();
    auto& formula = static_cast<TFormulaRecord&>(*copy);
    if (Table)
        formula.AttachTable(Table->Clone());
    if (Array)
        formula.AttachArray(Array->Clone());
    return copy;
}

void TFormulaRecord::WriteTo(TRecordOutput& stream)
{
    TCellRecord::WriteTo(stream);
    if (Array)
        Array->WriteTo(stream);
    if (Table)
        Table->WriteTo(stream);
}

int64_t TFormulaRecord::StoredSize() const
{
    return TCellRecord::StoredSize() + (Array ? Array->StoredSize() : 0) + (Table ? Table->StoredSize() : 0);
}

int64_t TFormulaRecord::PayloadSize() const
{
    return TCellRecord::PayloadSize() + (Array ? Array->PayloadSize() : 0) + (Table ? Table->PayloadSize() : 0);
}

std::unique_ptr<TBaseRecord> TShrFmlaRecord::Clone() const
{
    auto copy = TBaseRecord::Clone();
    static_cast<TShrFmlaRecord&>(*copy).Key = Key;
    return copy;
}

} // namespace nuv2xls
