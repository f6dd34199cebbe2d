// Reads arbitrary bytes as a workbook stream into the shared string table and
// the cell storage, as the sheet loader does, then reads every cell, assigns
// a few values and writes everything: sizes must equal the bytes written.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "xls/records/Cells.h"
#include "xls/records/GlobalsRecords.h"
#include "xls/records/RecordReader.h"
#include "xls/records/RecordStream.h"
#include "xls/records/SSTRecords.h"

using namespace nuv2xls;

namespace {

// Aborts instead of throwing, because the entry point catches std::exception as the normal end of
// damaged input and would hide a failed check.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Runs at each EOF record, and once more for cells still open when the stream ends. One input can
// therefore pass the same table through here several times.
void Exercise(TCells& cells, TSST& table, const std::uint8_t* bytes, std::size_t size) {
  cells.EnsureRowRecords();
  for (size_t row = 0; row < cells.CellRows.Count(); ++row) {
    const TCellRecordList& list = *cells.CellRows[row];
    // Values are read only to exercise the reader and are dropped. Cells with a column beyond
    // MaxColumn are passed over.
    for (size_t i = 0; i < list.Count(); ++i) {
      TRTFRunList runs;
      if (list.Cell(i)->Column() <= MaxColumn)
        cells.CellRows.GetCellValue(static_cast<int>(row), list.Cell(i)->Column(), runs);
    }
  }
  // A few assignments steered by the input's first bytes.
  for (size_t i = 0; i + 3 < size && i < 24; i += 4) {
    // Four bytes make one assignment: kind, number, row, column. Bytes 5, 10, 70, 3 give 5 % 5 =
    // 0, so the number 1.0 goes to row 70 % 64 = 6, column 3. At most six are made, and none for
    // an input under four bytes.
    TXlsCellValue value;
    switch (bytes[i] % 5) {
      case 0: value.Value = TVariant::FromDouble(bytes[i + 1] * 0.1); break;
      case 1: value.Value = TVariant::FromText("н/д"); break;
      case 2: value.Value = TVariant(); break;
      case 3: value.Value = TVariant::FromBool(true); break;
      default: value.Value = TVariant::FromInt(bytes[i + 1] << 20); break;
    }
    cells.CellRows.AssignCellValue(bytes[i + 2] % 64, bytes[i + 3], value, {}, false);
  }
  // Assignments can reach rows the input never filled, so row records are ensured again before
  // anything is sized. The purge also comes before both the write and StoredSize, so the two
  // describe the same table.
  cells.EnsureRowRecords();
  table.Purge();
  TMemoryRecordOutput sst;
  table.WriteTo(sst);
  Check(static_cast<int64_t>(sst.Bytes.size()) == table.StoredSize());
  TMemoryRecordOutput out;
  cells.WriteTo(out);
  Check(static_cast<int64_t>(out.Bytes.size()) == cells.StoredSizeForSave(false));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  TMemoryRecordInput input({bytes, size});
  auto table = std::make_unique<TSST>();
  std::unique_ptr<TCells> cells;
  try {
    TLookAheadHeader header;
    ReadLookAheadHeader(input, header);
    // ReadNextRecord moves the header on to the following record, so the continue below cannot
    // loop on the same one. An id of 0 ends the walk like the end of the stream.
    while (!header.AtStreamEnd && header.Id != 0) {
      std::unique_ptr<TBaseRecord> record = ReadNextRecord(input, header);
      // Tested before the check for open cells, so a string table is loaded wherever it stands.
      if (auto* sst = dynamic_cast<TSSTRecord*>(record.get())) {
        table->LoadFromRecord(*sst);
      } else if (dynamic_cast<TBOFRecord*>(record.get())) {
        // Any BOF starts new cell storage, the globals one included; storage still open at that
        // point is dropped without being exercised.
        cells = std::make_unique<TCells>(table.get(), nullptr);
      } else if (!cells) {
        continue;
      } else if (dynamic_cast<TEOFRecord*>(record.get())) {
        Exercise(*cells, *table, bytes, size);
        cells.reset();
      } else if (dynamic_cast<TRowRecord*>(record.get())) {
        // The cast has proved the type, so release can hand the record over. AddMultiple below
        // takes a reference instead, and the record stays owned here.
        cells->AddRowRecord(std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(record.release())));
      } else if (auto* many = dynamic_cast<TMultipleValueRecord*>(record.get())) {
        cells->AddMultiple(*many);
      } else if (dynamic_cast<TCellRecord*>(record.get())) {
        // A label is bound to the table while it is still at hand, before the storage takes
        // ownership of it.
        if (auto* label = dynamic_cast<TLabelSSTRecord*>(record.get())) label->BindToSST(*table);
        cells->AddCell(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(record.release())));
      }
    }
    if (cells) Exercise(*cells, *table, bytes, size);
  } catch (const std::exception&) {}
  // Cells refer to the table: they go first.
  cells.reset();
  return 0;
}
