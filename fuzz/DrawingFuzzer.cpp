// Reads arbitrary bytes as a workbook stream through the drawing layer:
// drawing groups, sheet drawings with their OBJ and TXO records, comments.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "support/DrawingStreamWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  try {
    nuv2xls::ExerciseDrawingLayer({bytes, size});
  } catch (const std::logic_error&) {
    throw;  // a written size or a second write that disagrees: a fault of ours
  } catch (const std::exception&) {
    // A message for damaged input is the expected outcome.
  }
  return 0;
}
