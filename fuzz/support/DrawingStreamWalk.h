// Loads the drawing group and every worksheet drawing of a workbook stream
// without the rest of the workbook: for checks of the drawing layer against
// real files, and for fuzzing it.
#pragma once
#include "xls/records/Drawing.h"
#include "xls/records/DrawingRecords.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nuv2xls {

// A part of the stream: [Begin, End) in bytes.
struct TStreamRange {
  uint64_t Begin = 0;
  uint64_t End = 0;
};

struct TWalkedSheet {
  uint16_t SubstreamType = 0;
  std::unique_ptr<TDrawing> Drawing;
  TStreamRange DrawingRange;  // the records the drawing was read from
  std::vector<std::unique_ptr<TNoteRecord>> Notes;
};

class TDrawingStreamWalk {
 public:
  // Reads the stream record by record; a BOF opens a sheet, MSODRAWINGGROUP
  // and a worksheet's MSODRAWING are handed to the drawing layer, NOTE
  // records are kept. Failures of the drawing layer pass on.
  void Walk(std::span<const uint8_t> stream);

  TDrawingGroup Group;
  TStreamRange GroupRange;
  std::vector<std::u16string> SheetNames;  // from the BOUNDSHEET records
  std::vector<std::unique_ptr<TWalkedSheet>> Sheets;
};

// The drawing's records as written from the current stream position 0.
std::vector<uint8_t> WriteDrawingRecords(const TDrawingTree& drawing);
// Loads a drawing from records that begin with its first MSODRAWING.
std::unique_ptr<TDrawing> LoadDrawingRecords(std::span<const uint8_t> records, TDrawingGroup& group);

// Walks the stream, reads every comment's text, and writes every drawing,
// loads it back and writes it again. Input failures surface as EXlsRecordError;
// a written size that differs from the measured one, or a second write that
// differs from the first, throws std::logic_error.
void ExerciseDrawingLayer(std::span<const uint8_t> stream);

}  // namespace nuv2xls
