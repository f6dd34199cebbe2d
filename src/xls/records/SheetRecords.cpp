/*
 * Treats a hyperlink record and its attached tooltip as one unit: cloning, writing and both size
 * counts cover the pair, record first, and give the plain base result when no tooltip is held.
 */
#include "xls/records/SheetRecords.h"

namespace nuv2xls {

std::unique_ptr<TBaseRecord> THLinkRecord::Clone() const {
  auto copy = TBaseRecord::Clone();
  // The tooltip is cloned too, since a unique_ptr cannot be shared between two records.
  if (ScreenTip) static_cast<THLinkRecord&>(*copy).AttachScreenTip(ScreenTip->Clone());
  return copy;
}

void THLinkRecord::WriteTo(TRecordOutput& stream) {
  TBaseRecord::WriteTo(stream);
  if (ScreenTip) ScreenTip->WriteTo(stream);
}

int64_t THLinkRecord::StoredSize() const {
  return TBaseRecord::StoredSize() + (ScreenTip ? ScreenTip->StoredSize() : 0);
}

int64_t THLinkRecord::PayloadSize() const {
  return TBaseRecord::PayloadSize() + (ScreenTip ? ScreenTip->PayloadSize() : 0);
}

}  // namespace nuv2xls
