// A chart substream (BOF ... EOF) as the records that make it up, in stream
// order, with BEGIN/END nesting checked while reading. An embedded chart's
// shape owns one; a chart sheet can keep its records the same way.
#pragma once
#include "xls/records/RecordList.h"
#include "xls/records/RecordReader.h"

#include <functional>
#include <memory>

namespace nuv2xls {

class TContinueRecord;
class TRecordInput;
class TRecordOutput;

// What a section loader does with a LABELSST record it meets (links it to the
// shared string table); may be empty.
using TLabelSSTBinder = std::function<void(TBaseRecord& labelSst)>;

class TChartSubstream {
 public:
  // Reads up to and including the EOF that ends the substream opened by bof.
  // A BOF inside, an EOF inside BEGIN ... END, or a stream that ends before
  // the EOF fail with "Error reading Excel records. File invalid".
  void Load(TRecordInput& stream, TLookAheadHeader& header, const TLabelSSTBinder& bindLabel,
            std::unique_ptr<TBaseRecord> bof);
  int64_t StoredSize() const;
  // BOF, the records in order, CODENAME when present, EOF.
  void WriteTo(TRecordOutput& stream);

  // The CONTINUE records that followed the EOF (drawing bytes of the shape
  // that owns the chart), taken from the chart.
  std::unique_ptr<TContinueRecord> TakeDrawingSpill() { return std::move(EofSpill); }
  const TBaseRecordList& Records() const { return Kept; }

 private:
  std::unique_ptr<TBaseRecord> Bof;
  TBaseRecordList Kept;
  std::unique_ptr<TBaseRecord> CodeName;
  std::unique_ptr<TBaseRecord> Eof;
  std::unique_ptr<TContinueRecord> EofSpill;
};

}  // namespace nuv2xls
