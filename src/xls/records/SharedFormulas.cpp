/*
 * Replaces formulas that only point at a shared formula with complete ones. The sheet-wide pass
 * goes through each row's list, and ExpandSharedFormula joins the cell's own head to the shared
 * tokens, then relocates them to the cell's position. Size changes flow back to the row's list.
 */
#include "xls/records/SharedFormulas.h"

#include "xls/records/Cells.h"
#include "xls/records/FormulaTokens.h"
#include "xls/records/RecordError.h"

namespace nuv2xls {

namespace {
// 20 bytes of head, the 2-byte formula length and a 5-byte token: 20 + 2 + 5 = 27.
constexpr size_t ExpBodyLength = 27;
constexpr uint8_t ExpToken = 0x01;
constexpr size_t SharedTokensFrom = 8;  // formula length, tokens, extra data
constexpr size_t KeptFormulaHead = 20;  // row up to the reserved field
}  // namespace

std::optional<uint32_t> SharedFormulaKey(const TFormulaRecord& formula) {
  if (formula.BodyLength() != ExpBodyLength || formula.FormulaLength() != 5 ||
      formula.GetByte(TFormulaRecord::TokensOffset) != ExpToken)
    return std::nullopt;
  return TShrFmlaRecord::KeyOf(formula.GetWord(23), formula.GetWord(25));
}

int64_t ExpandSharedFormula(TFormulaRecord& formula, TShrFmlaRecordList& shared) {
  const auto key = SharedFormulaKey(formula);
  if (!key) return 0;
  const TShrFmlaRecord* source = shared.Find(*key);
  if (!source) return 0;
  const TRecordBody& from = source->Data();
  // Two bytes past the skipped head must exist, as they become body[20] and body[21], the token
  // length read below.
  if (from.size() < SharedTokensFrom + 2) ThrowFileInvalid();
  std::vector<uint8_t> body(formula.Data().begin(), formula.Data().begin() + KeptFormulaHead);
  body.insert(body.end(), from.begin() + SharedTokensFrom, from.end());
  const size_t length = size_t(body[20]) | (size_t(body[21]) << 8);
  // Checked before relocation, so that the length handed on stays within the copied bytes.
  if (TFormulaRecord::TokensOffset + length > body.size()) ThrowFileInvalid();
  RelocateFormulaTokens(body.data() + TFormulaRecord::TokensOffset, length, formula.Row(), formula.Column());
  const int64_t before = formula.StoredSize();
  formula.SetBody(std::move(body));
  return formula.StoredSize() - before;
}

void ExpandSharedFormulasInRow(TBaseRecordList& rowCells, TShrFmlaRecordList& shared) {
  for (size_t i = 0; i < rowCells.Count(); ++i)
    if (auto* formula = dynamic_cast<TFormulaRecord*>(rowCells[i]))
      rowCells.AdjustStoredSize(ExpandSharedFormula(*formula, shared));
}

void ExpandSharedFormulas(TCells& cells, TShrFmlaRecordList& shared) {
  if (shared.Empty()) return;
  for (auto& row : cells.CellRows)
    if (row) ExpandSharedFormulasInRow(*row, shared);
}

}  // namespace nuv2xls
