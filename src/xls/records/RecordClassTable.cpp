/*
 * Turns a 16-bit record identifier into a record object, a name or a yes or no on dropping it,
 * from one constant table. The table's lines point to instances of one function template, and an
 * array of pointers indexed by identifier, built on the first lookup, saves searching them.
 * Creation, naming and the drop test share that lookup, so a line added to the table reaches the
 * three of them at once. An identifier without a line is no error: it becomes a plain TBaseRecord,
 * has no name and is not dropped.
 */
#include "xls/records/RecordClassTable.h"

#include "xls/records/CellRecords.h"
#include "xls/records/DrawingRecords.h"
#include "xls/records/FormulaRecords.h"
#include "xls/records/GlobalsRecords.h"
#include "xls/records/NameRecords.h"
#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"
#include "xls/records/SSTRecords.h"
#include "xls/records/SheetRecords.h"

#include <array>

namespace nuv2xls {

namespace {

// Every instance has the same signature whatever T is, which lets its address stand in the table
// as a TRecordConstructor. T must be constructible from the identifier and the body. The
// identifier is handed on because one class can serve several: 0x0026 to 0x0029 all make a
// TMarginRecord.
template <class T>
std::unique_ptr<TBaseRecord> Construct(uint16_t recordId, TRecordBody&& body, TRecordArena* arena) {
  if (arena) return TBaseRecord::MakeIn<T>(*arena, recordId, std::move(body));
  return std::make_unique<T>(recordId, std::move(body));
}

struct TRecordClassEntry {
  uint16_t Id;
  // Points to a string literal, so the pointer Biff8RecordName returns stays valid for the whole
  // run.
  const char* Name;
  TRecordConstructor Constructor;  // null: a plain TBaseRecord
};

// Lines may stand in any order as long as an identifier is listed once. The table has to stay
// constexpr, since the size of the lookup array is computed from it at compile time.
constexpr TRecordClassEntry RecordClasses[] = {
    {0x0006, "FORMULA", Construct<TFormulaRecord>},
    // The BIFF4 identifier of FORMULA, which some writers still put into BIFF8 streams.
    {0x0406, "FORMULA", Construct<TFormulaRecord>},
    {0x000A, "EOF", Construct<TEOFRecord>},
    {0x000E, "PRECISION", Construct<TPrecisionRecord>},
    {0x000F, "REFMODE", Construct<TRefModeRecord>},
    {0x0014, "HEADER", Construct<TPageHeaderRecord>},
    {0x0015, "FOOTER", Construct<TPageFooterRecord>},
    {0x0017, "EXTERNSHEET", Construct<TExternSheetRecord>},
    {0x0018, "NAME", Construct<TNameRecord>},
    {0x001A, "VERTICALPAGEBREAKS", Construct<TVPageBreakRecord>},
    {0x001B, "HORIZONTALPAGEBREAKS", Construct<THPageBreakRecord>},
    {0x001C, "NOTE", Construct<TNoteRecord>},
    {0x0022, "DATEMODE", Construct<T1904Record>},
    {0x0023, "EXTERNNAME", Construct<TExternNameRecord>},
    {0x0223, "EXTERNNAME", Construct<TExternNameRecord>},
    {0x0026, "LEFTMARGIN", Construct<TMarginRecord>},
    {0x0027, "RIGHTMARGIN", Construct<TMarginRecord>},
    {0x0028, "TOPMARGIN", Construct<TMarginRecord>},
    {0x0029, "BOTTOMMARGIN", Construct<TMarginRecord>},
    {0x002B, "PRINTGRIDLINES", Construct<TPrintGridLinesRecord>},
    {0x002F, "FILEPASS", nullptr},  // refused before construction
    {0x0031, "FONT", Construct<TFontRecord>},
    {0x003C, "CONTINUE", Construct<TContinueRecord>},
    {0x003D, "WINDOW1", Construct<TWindow1Record>},
    {0x0041, "PANE", Construct<TPaneRecord>},
    {0x004D, "PLS", Construct<TPlsRecord>},
    {0x0055, "DEFCOLWIDTH", Construct<TDefColWidthRecord>},
    {0x005D, "OBJ", Construct<TObjRecord>},
    {0x0060, "TEMPLATE", Construct<TTemplateRecord>},
    {0x007D, "COLINFO", Construct<TColInfoRecord>},
    {0x0080, "GUTS", Construct<TGutsRecord>},
    {0x0081, "WSBOOL", Construct<TWsBoolRecord>},
    {0x0083, "HCENTER", Construct<TPrintCenteredRecord>},
    {0x0084, "VCENTER", Construct<TPrintCenteredRecord>},
    {0x0085, "BOUNDSHEET", Construct<TBoundSheetRecord>},
    {0x0092, "PALETTE", Construct<TPaletteRecord>},
    {0x0099, "STANDARDWIDTH", Construct<TStandardWidthRecord>},
    {0x009D, "AUTOFILTERINFO", Construct<TAutoFilterInfoRecord>},
    {0x00A0, "SCL", Construct<TSCLRecord>},
    {0x00A1, "SETUP", Construct<TSetupRecord>},
    {0x00BD, "MULRK", Construct<TMulRKRecord>},
    {0x00BE, "MULBLANK", Construct<TMulBlankRecord>},
    {0x00D3, "OBPROJ", Construct<TObProjRecord>},
    {0x00D6, "RSTRING", Construct<TRStringRecord>},
    {0x00DA, "BOOKBOOL", Construct<TBookBoolRecord>},
    {0x00E0, "XF", Construct<TXFRecord>},
    {0x00E5, "MERGEDCELLS", Construct<TCellMergingRecord>},
    {0x00EB, "MSODRAWINGGROUP", Construct<TDrawingGroupRecord>},
    {0x00EC, "MSODRAWING", Construct<TDrawingRecord>},
    {0x00FC, "SST", Construct<TSSTRecord>},
    {0x00FD, "LABELSST", Construct<TLabelSSTRecord>},
    {0x01AE, "SUPBOOK", Construct<TSupBookRecord>},
    {0x01B0, "CONDFMT", Construct<TCondFmtRecord>},
    {0x01B1, "CF", Construct<TCFRecord>},
    {0x01B2, "DVAL", Construct<TDValRecord>},
    {0x01B6, "TXO", Construct<TTXORecord>},
    {0x01B8, "HLINK", Construct<THLinkRecord>},
    {0x01BA, "CODENAME", Construct<TCodeNameRecord>},
    {0x0200, "DIMENSIONS", Construct<TDimensionsRecord>},
    {0x0201, "BLANK", Construct<TBlankRecord>},
    {0x0203, "NUMBER", Construct<TNumberRecord>},
    {0x0204, "LABEL", Construct<TLabelRecord>},
    {0x0205, "BOOLERR", Construct<TBoolErrRecord>},
    {0x0207, "STRING", Construct<TStringRecord>},
    {0x0208, "ROW", Construct<TRowRecord>},
    {0x0221, "ARRAY", Construct<TArrayRecord>},
    {0x0225, "DEFAULTROWHEIGHT", Construct<TDefRowHeightRecord>},
    {0x0236, "TABLE", Construct<TTableRecord>},
    {0x023E, "WINDOW2", Construct<TWindow2Record>},
    {0x027E, "RK", Construct<TRKRecord>},
    {0x0293, "STYLE", Construct<TStyleRecord>},
    {0x041E, "FORMAT", Construct<TFormatRecord>},
    {0x04BC, "SHRFMLA", Construct<TShrFmlaRecord>},
    {0x0800, "HLINKTOOLTIP", Construct<TScreenTipRecord>},
    {0x0809, "BOF", Construct<TBOFRecord>},
    {0x1033, "BEGIN", Construct<TBeginRecord>},
    {0x1034, "END", Construct<TEndRecord>},
    {0x1051, "AI", Construct<TChartAIRecord>},
    // Dropped on reading, never written.
    {0x00D7, "DBCELL", Construct<TIgnoreRecord>},
    {0x00ED, "MSODRAWINGSELECTION", Construct<TIgnoreRecord>},
    {0x00FF, "EXTSST", Construct<TIgnoreRecord>},
    {0x01C1, "RECALCID", Construct<TIgnoreRecord>},
    {0x020B, "INDEX", Construct<TIgnoreRecord>},
    {0x1060, "FBI", Construct<TIgnoreRecord>},
    // Names only, for listings.
    {0x0059, "XCT", nullptr},
    {0x005A, "CRN", nullptr},
    {0x0012, "PROTECT", nullptr},
    {0x0013, "PASSWORD", nullptr},
    {0x0019, "WINDOWPROTECT", nullptr},
    {0x0040, "BACKUP", nullptr},
    {0x0042, "CODEPAGE", nullptr},
    {0x005C, "WRITEACCESS", nullptr},
    {0x008C, "COUNTRY", nullptr},
    {0x008D, "HIDEOBJ", nullptr},
    {0x009C, "FNGROUPCOUNT", nullptr},
    {0x00C1, "MMS", nullptr},
    {0x00E1, "INTERFACEHDR", nullptr},
    {0x00E2, "INTERFACEEND", nullptr},
    {0x0161, "DSF", nullptr},
    {0x013D, "TABID", nullptr},
    {0x01AF, "PROT4REV", nullptr},
    {0x01BC, "PROT4REVPASS", nullptr},
    {0x01BE, "DV", nullptr},
    {0x0862, "SHEETEXT", nullptr},
    {0x0863, "BOOKEXT", nullptr},
    {0x0867, "FEATHEADR", nullptr},
    {0x088C, "COMPAT12", nullptr},
    {0x089A, "MTRSETTINGS", nullptr},
    {0x08A3, "FORCEFULLCALCULATION", nullptr},
    {0x01B7, "REFRESHALL", nullptr},
    {0x0160, "USESELFS", nullptr},
    {0x001D, "SELECTION", nullptr},
    {0x007F, "IMDATA", nullptr},
};

// The direct lookup spans the identifiers the table names: a line added
// with a higher identifier widens it instead of writing past its end.
constexpr size_t HighestTableId() {
  size_t highest = 0;
  for (const auto& entry : RecordClasses) highest = entry.Id > highest ? entry.Id : highest;
  return highest;
}

// The highest identifier listed is 0x1060 (4192), so the array has 4193 slots, 0 to 4192.
constexpr size_t TableSize = HighestTableId() + 1;
// The largest 16-bit identifier, 0xFFFF, gives exactly 0x10000 slots, so this can fail only if Id
// is made wider.
static_assert(TableSize <= 0x10000, "record identifiers are 16-bit");

struct TLookup {
  // The braces set every slot to null. The constructor below tests for that, and a slot still null
  // afterwards means that the table has no line for the identifier.
  std::array<const TRecordClassEntry*, TableSize> ById{};
  TLookup() {
    // Were an identifier listed twice, the first line would win and the later one would have no
    // effect.
    for (const auto& entry : RecordClasses)
      if (!ById[entry.Id]) ById[entry.Id] = &entry;
  }
};

const TRecordClassEntry* FindEntry(uint16_t recordId) {
  // Built once, on the first call, even when several threads arrive together. The slots point into
  // the constant table, so the returned entries never dangle.
  static const TLookup lookup;
  // The array ends at the highest listed identifier, not at 0xFFFF: 0x1061 (4193) must get null
  // here without touching it.
  return recordId < TableSize ? lookup.ById[recordId] : nullptr;
}

}  // namespace

std::unique_ptr<TBaseRecord> CreateRecord(uint16_t recordId, TRecordBody body, TRecordArena* arena) {
  // This has to come before the lookup. The FILEPASS line has a null constructor, so the record
  // would otherwise come back as a plain TBaseRecord.
  if (recordId == RecordId::FilePass) throw EXlsRecordError(RecordMessages::PasswordProtected);
  const TRecordClassEntry* entry = FindEntry(recordId);
  // Both a missing line and a line with a null constructor fall through to the plain record:
  // 0x0012 (PROTECT) has a name but no class of its own.
  if (entry && entry->Constructor) return entry->Constructor(recordId, std::move(body), arena);
  return Construct<TBaseRecord>(recordId, std::move(body), arena);
}

const char* Biff8RecordName(uint16_t recordId) {
  const TRecordClassEntry* entry = FindEntry(recordId);
  return entry ? entry->Name : nullptr;
}

bool IsDiscardedRecord(uint16_t recordId) {
  // Compares constructor addresses, so a new line with Construct<TIgnoreRecord> is covered without
  // a change here. A name-only line holds null, which differs from that address, so its records
  // are kept.
  const TRecordClassEntry* entry = FindEntry(recordId);
  return entry && entry->Constructor == Construct<TIgnoreRecord>;
}

}  // namespace nuv2xls
