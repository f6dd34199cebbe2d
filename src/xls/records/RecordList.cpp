#include "xls/records/RecordList.h"

namespace nuv2xls {

void TBaseRecordList::WriteTo(TRecordOutput& stream) {
  for (const auto& record : *this)
    if (record) record->WriteTo(stream);
}

void TBaseRecordList::CopyFrom(const TBaseRecordList& other) {
  // Index over a snapshot of the count, so copying a list into itself ends.
  const size_t count = other.Count();
  for (size_t i = 0; i < count; ++i)
    if (other[i]) Add(other[i]->Clone());
}

}  // namespace nuv2xls
