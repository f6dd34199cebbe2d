// Shared formulas: a formula cell that only holds a tExp token pointing at a
// SHRFMLA record gets that record's tokens, relocated to the cell.
#pragma once
#include "xls/records/FormulaRecords.h"

#include <cstdint>
#include <optional>

namespace nuv2xls {

class TCells;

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

// Expands the shared formulas of a sheet's cells, row by row in row order:
// run once when the sheet's EOF has been read, before its ROW records are
// ensured. The SHRFMLA records themselves are never written.
void ExpandSharedFormulas(TCells& cells, TShrFmlaRecordList& shared);

}  // namespace nuv2xls
