/*
 * Drives record bytes through three phases that share one TFuzzBook: Take sorts the records into
 * names, references, formulas and shared formulas, Ask queries what was gathered, and Write stores
 * it and compares sizes. A record error ends the reading or the writing phase but not the run, so
 * a stream that breaks off midway is still queried and written with what it delivered.
 */
#include "support/NameFormulaFuzz.h"

#include "xls/records/FormulaRecords.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/RecordReader.h"
#include "xls/records/RecordStream.h"
#include "xls/records/References.h"
#include "xls/records/SharedFormulas.h"

#include <cstdlib>
#include <span>

namespace nuv2xls {

namespace {

constexpr size_t MaxRecords = 100000;

template <class T>
std::unique_ptr<T> As(std::unique_ptr<TBaseRecord> record) {
  // The cast is unchecked, so the caller must have chosen T from the record's RecordId.
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

void CheckWrittenSize(int64_t stored, TMemoryRecordOutput& out, uint64_t start) {
  // Aborts rather than throws, so that no EXlsRecordError handler can mistake a wrong size for
  // rejected input.
  if (static_cast<uint64_t>(stored) != out.StreamPosition() - start) std::abort();
}

struct TFuzzBook {
  TNameRecordList Names;
  TReferences References;
  TBaseRecordList Formulas;
  TShrFmlaRecordList Shared;
  // Points into Formulas without owning; reset at EOF so that a later STRING cannot reach back
  // into an earlier section.
  TFormulaRecord* LastFormula = nullptr;

  void Take(std::unique_ptr<TBaseRecord> record) {
    switch (record->RecordId) {
      case RecordId::Name: Names.Add(std::move(record)); break;
      case RecordId::SupBook: References.AddBook(As<TSupBookRecord>(std::move(record))); break;
      case RecordId::ExternName:
      case RecordId::ExternName2: References.AddExternName(As<TExternNameRecord>(std::move(record))); break;
      case RecordId::ExternSheet: References.LoadSheetRefs(static_cast<TExternSheetRecord&>(*record)); break;
      case RecordId::Formula:
      case RecordId::Formula4: LastFormula = static_cast<TFormulaRecord*>(Formulas.Add(std::move(record))); break;
      case RecordId::String:
        if (!LastFormula) ThrowFileInvalid();
        LastFormula->SetCachedValue(TVariant::FromWide(static_cast<TStringRecord&>(*record).Text()));
        break;
      case RecordId::ShrFmla: {
        auto shared = As<TShrFmlaRecord>(std::move(record));
        shared->SetKeyFrom(LastFormula);
        Shared.Add(std::move(shared));
        break;
      }
      case RecordId::Eof:
        ExpandSharedFormulasInRow(Formulas, Shared);
        Shared.Clear();
        LastFormula = nullptr;
        break;
      default: break;
    }
  }

  void Ask() const {
    for (size_t i = 0; i < Names.Count(); ++i) {
      const TNameRecord& name = *Names.NameAt(i);
      try {
        name.NameText();
      } catch (const EXlsRecordError&) {}
      // Has its own try block, so a name whose text fails is still asked for its bounds.
      try {
        name.TopRow();
        name.BottomRow();
        name.LeftColumn();
        name.RightColumn();
        name.RefSheet(References);
      } catch (const EXlsRecordError&) {}
    }
    for (size_t i = 0; i < Formulas.Count(); ++i) Formulas.ItemAs<TFormulaRecord>(i)->GetValue();
  }

  void Write() {
    TMemoryRecordOutput out;
    References.WriteTo(out);
    CheckWrittenSize(References.StoredSize(), out, 0);
    for (size_t i = 0; i < Formulas.Count(); ++i) {
      auto* formula = Formulas.ItemAs<TFormulaRecord>(i);
      // The output is shared, so each size is a difference of positions: a formula begun at 120
      // and ended at 147 must have announced 27.
      const uint64_t start = out.StreamPosition();
      const int64_t size = formula->StoredSizeForSave(false);
      formula->WriteTo(out);
      CheckWrittenSize(size, out, start);
    }
    const uint64_t start = out.StreamPosition();
    Names.WriteTo(out);
    CheckWrittenSize(Names.StoredSize(), out, start);
  }
};

}  // namespace

void FuzzNamesAndFormulas(const uint8_t* data, size_t size) {
  TFuzzBook book;
  TMemoryRecordInput input(std::span<const uint8_t>(data, size));
  try {
    TLookAheadHeader header;
    ReadLookAheadHeader(input, header);
    for (size_t n = 0; n < MaxRecords && !header.AtStreamEnd; ++n) book.Take(ReadNextRecord(input, header));
    // Closes the last section, so shared formulas are also expanded when the stream ends without
    // an EOF record.
    book.Take(std::make_unique<TBaseRecord>(RecordId::Eof, TRecordBody{}));
  } catch (const EXlsRecordError&) {}
  book.Ask();
  try {
    book.Write();
  } catch (const EXlsRecordError&) {}
}

}  // namespace nuv2xls
