/*
 * Reads a chart's records up to its EOF into one flat list and writes them back. BOF, CODENAME and
 * EOF are held apart from the list, so StoredSize and WriteTo add them around it.
 */
#include "xls/records/ChartSubstream.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"

namespace nuv2xls {

void TChartSubstream::Load(TRecordInput& stream, TLookAheadHeader& header, const TLabelSSTBinder& bindLabel,
                           std::unique_ptr<TBaseRecord> bof) {
  Bof = std::move(bof);
  int depth = 0;  // open BEGIN records, counted instead of recursing
  while (true) {
    if (header.AtStreamEnd) ThrowFileInvalid();
    std::unique_ptr<TBaseRecord> record = ReadNextRecord(stream, header);
    switch (record->RecordId) {
      case RecordId::Bof: ThrowFileInvalid();
      case RecordId::Eof:
        if (depth > 0) ThrowFileInvalid();
        // The spill is detached first, so EOF is later sized and written without it.
        EofSpill = record->DetachContinuation();
        Eof = std::move(record);
        return;
      case RecordId::CodeName: CodeName = std::move(record); continue;
      case RecordId::ChartBegin: ++depth; break;
      case RecordId::ChartEnd:
        // An END without an open BEGIN is kept and leaves the depth at 0.
        if (depth > 0) --depth;
        break;
      case RecordId::LabelSst:
        if (bindLabel) bindLabel(*record);
        break;
      default:
        if (dynamic_cast<const TIgnoreRecord*>(record.get())) continue;  // a kind the record layer drops
        break;
    }
    Kept.Add(std::move(record));
  }
}

int64_t TChartSubstream::StoredSize() const {
  int64_t size = Kept.StoredSize();
  for (const auto* record : {Bof.get(), CodeName.get(), Eof.get()})
    if (record) size += record->StoredSize();
  return size;
}

void TChartSubstream::WriteTo(TRecordOutput& stream) {
  if (Bof) Bof->WriteTo(stream);
  Kept.WriteTo(stream);
  // CODENAME goes out just before EOF, wherever it stood when read.
  if (CodeName) CodeName->WriteTo(stream);
  if (Eof) Eof->WriteTo(stream);
}

}  // namespace nuv2xls
