// Reads arbitrary bytes as a workbook stream through the readers of defined
// names, external references, formula results and shared formulas, then
// sizes and writes what was read (see FuzzNamesAndFormulas).
#include <cstddef>
#include <cstdint>

#include "support/NameFormulaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  nuv2xls::FuzzNamesAndFormulas(bytes, size);
  return 0;
}
