// Reads arbitrary bytes as a workbook stream through the drawing layer:
// drawing groups, sheet drawings with their OBJ and TXO records, comments.
#include <cstddef>
#include <cstdint>

#include "xls/records/DrawingStreamWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  nuv2xls::ExerciseDrawingLayer({bytes, size});
  return 0;
}
