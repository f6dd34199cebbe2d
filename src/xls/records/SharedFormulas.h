// Shared formulas: a formula cell that only holds a tExp token pointing at a
// SHRFMLA record gets that record's tokens, relocated to the cell.
#pragma once
#include "xls/records/FormulaRecords.h"

#include <cstdint>
#include <optional>

namespace nuv2xls {

// The key of the shared formula the cell uses (column * 65536 + row of the
// tExp token), or none when the cell holds a formula of its own.
std::optional<uint32_t> SharedFormulaKey(const TFormulaRecord& formula);

// Replaces a formula that uses a shared formula of the list by the complete
// formula; the cached result and option flags stay. Returns the change of the
// record's stored size (0 when it stays as it is, as for an array formula's tExp).
int64_t ExpandSharedFormula(TFormulaRecord& formula, TShrFmlaRecordList& shared);

// Expands every formula cell of one row's cells, in list order, and corrects
// the list's running size.
void ExpandSharedFormulasInRow(TBaseRecordList& rowCells, TShrFmlaRecordList& shared);

} // namespace nuv2xls
