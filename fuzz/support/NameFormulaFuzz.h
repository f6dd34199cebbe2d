// One fuzzing input through the readers of defined names, external
// references, formula results and shared formulas.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv2xls {

// Reads the bytes as a record stream and feeds the records as the section
// loaders do: NAME records are asked for text, bounds and sheet; SUPBOOK,
// EXTERNNAME and EXTERNSHEET go into the references; STRING texts become
// the cached results of the formulas before them; SHRFMLA records are keyed
// and expanded into the formulas after each EOF. Then everything is sized
// and written. Failures with the record layer's messages are expected;
// anything else (another exception, a written size that differs from the
// stored size) escapes or aborts.
void FuzzNamesAndFormulas(const uint8_t* data, size_t size);

}  // namespace nuv2xls
