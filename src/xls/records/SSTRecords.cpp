/*
 * Ties a string cell to an entry of the shared table by a counted reference instead of holding the
 * text. A cell read from a record has no entry until BindToSST turns its stored index into one; a
 * new cell gets its entry through SetValue or SetRichValue. Reads go through the entry, and
 * WriteTo turns it back into an index.
 */
#include "xls/records/SSTRecords.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"

namespace nuv2xls {

TLabelSSTRecord::TLabelSSTRecord(uint16_t recordId, TRecordBody&& body)
    : TCellRecord(recordId, std::move(body), BodySize) {}

TLabelSSTRecord::TLabelSSTRecord(uint16_t row, uint16_t column, uint16_t formatIndex, TSST& table)
    : TCellRecord(RecordId::LabelSst, row, column, formatIndex, BodySize), Table(&table) {}

TLabelSSTRecord::~TLabelSSTRecord() {
  // Lowers the entry's count only; the entry itself stays until the table is purged. The table
  // must outlive the cells bound to it.
  if (Table && Entry != -1) Table->Release(Entry);
}

std::unique_ptr<TBaseRecord> TLabelSSTRecord::Clone() const {
  auto copy = TCellRecord::Clone();
  auto& label = static_cast<TLabelSSTRecord&>(*copy);
  label.Table = Table;
  label.Entry = Entry;
  if (Table && Entry != -1) Table->AddRef(Entry);
  return copy;
}

void TLabelSSTRecord::BindToSST(TSST& table) {
  const uint32_t index = SSTIndex();
  if (index >= table.LoadedCount()) ThrowFileInvalid();
  if (Table && Entry != -1) Table->Release(Entry);
  Table = &table;
  Entry = table.LoadedEntry(index);
  table.AddRef(Entry);
}

void TLabelSSTRecord::WriteTo(TRecordOutput& stream) {
  // This overwrites the index read from the file, so SSTIndex gives a save position afterwards and
  // BindToSST must have run before.
  if (Table && Entry != -1) SetDWord(6, Table->SaveIndex(Entry));
  TCellRecord::WriteTo(stream);
}

TVariant TLabelSSTRecord::GetValue() const {
  if (!Table || Entry == -1) return TVariant::FromWide({});
  return TVariant::FromWide(Table->GetEntryText(Entry));
}

TVariant TLabelSSTRecord::GetRichValue(TRTFRunList& runs) const {
  runs.clear();
  if (!Table || Entry == -1) return TVariant::FromWide({});
  return TVariant::FromWide(Table->GetEntryText(Entry, &runs));
}

void TLabelSSTRecord::ReferTo(TSST::TEntryOffset entry) {
  // The new entry is taken before the old one is let go, so setting the
  // text a cell already has changes no count.
  const TSST::TEntryOffset old = Entry;
  // AddText and AddString return an entry whose count already includes this cell, so no AddRef
  // belongs here.
  Entry = entry;
  if (old != -1) Table->Release(old);
}

void TLabelSSTRecord::SetValue(const TVariant& value) {
  if (!Table) ThrowFileInvalid();
  if (value.Kind() == TVarKind::Text)  // the common case, converted without a string of its own
    ReferTo(Table->AddText(value.AsText()));
  else
    ReferTo(Table->AddString(value.ToWide()));
}

void TLabelSSTRecord::SetRichValue(std::u16string_view text, const TRTFRunList& runs) {
  if (!Table) ThrowFileInvalid();
  ReferTo(Table->AddString(text, runs));
}

}  // namespace nuv2xls
