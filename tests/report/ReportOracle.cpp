/*
 * Works out the cells a report should hold without running the builder. ExpectedReport walks the
 * template's defined names in index order, parses the comment at the first cell of a link's range
 * and asks Current or Archived for the value. These two check that the store has the point, then
 * apply the store's own formulas, and otherwise give the no-data text. The time step is carried
 * along the walk, so the order of the names matters.
 */
#include "ReportOracle.h"

#include <algorithm>
#include <cmath>

#include "ReportStore.h"
#include "platform/Encoding.h"
#include "platform/FormatSettings.h"
#include "report/LinkCodes.h"
#include "report/LinkText.h"
#include "telemetry/TelemetryLink.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "xlsx/WorkbookFile.h"

namespace nuv2xls::test {

namespace {

const std::string kNoData = "н/д";

// The narrowing wraps numbers that do not fit: 65541 is looked up as 5.
bool Has(const std::vector<TStoreAddress>& points, const TLinkText& link) {
  // The builder passes the numbers as 16-bit values.
  const int c = static_cast<uint16_t>(link.Channel), r = static_cast<uint16_t>(link.Rtu),
            p = static_cast<uint16_t>(link.Point);
  return std::any_of(points.begin(), points.end(),
                     [&](const TStoreAddress& a) { return a.Channel == c && a.Rtu == r && a.Point == p; });
}

TStoreAddress Address(const TLinkText& link) {
  return {static_cast<uint16_t>(link.Channel), static_cast<uint16_t>(link.Rtu), static_cast<uint16_t>(link.Point)};
}

// A cell shows the value the store holds (sent as a 32-bit float, written as
// the shortest decimal that is that float): 0.1 stays 0.1.
TExpectedValue Widened(double value) { return value; }

// What the store holds for a link goes by the builder's table of codes: a
// code added there with a read of a new kind does not compile here until
// the oracle knows what it reads.
TExpectedValue Current(const TLinkText& link) {
  const TLinkCode* code = link.ValueCode();
  if (!code) return kNoData;
  switch (code->Read) {
    // A status the store does not have is the number -1, not the no-data text.
    case TLinkRead::Status: return Has(StoreStatuses(), link) ? CurrentStatus(Address(link)) : -1.0;
    case TLinkRead::Analog: return Has(StoreAnalogs(), link) ? Widened(CurrentAnalog(Address(link))) : kNoData;
    case TLinkRead::AccumSecond:
    case TLinkRead::AccumFirst:
      if (!Has(StoreAccumulators(), link)) return kNoData;
      return Widened(CurrentAccumulator(Address(link), code->Read == TLinkRead::AccumSecond));
    case TLinkRead::EventTable: break;
  }
  return kNoData;
}

// The store answers the latest value at or before t and after t - step.
TExpectedValue Archived(const TLinkText& link, TDateTime time) {
  const int64_t from = LocalDateTimeToUnix(StoreDay());
  const int64_t to = from + 2 * 86400;
  const int64_t t = LocalDateTimeToUnix(time);
  const TLinkCode* code = link.ValueCode();
  if (!code) return kNoData;
  switch (code->Read) {
    case TLinkRead::Analog: {
      // The cast turns a negative parameter into a large one, so -1 becomes 65535 and fails the
      // check below.
      const int archive = static_cast<uint16_t>(link.Parameter);
      if (!Has(StoreAnalogs(), link) || archive > 1) return kNoData;
      const int64_t step = archive == 1 ? 3600 : 60;
      // Rounds down to the archive's grid: in archive 1, 5400 s after the start becomes 3600.
      const int64_t at = (t - from) / step * step + from;
      // t itself must be compared with the start: integer division rounds toward zero, so 30 s
      // before it would give at == from.
      if (t < from || at >= to) return kNoData;
      return Widened(ArchivedAnalog(Address(link), archive, at));
    }
    case TLinkRead::AccumSecond:
    case TLinkRead::AccumFirst: {
      // Accumulators use the one-minute grid whatever the link's parameter says.
      const int64_t at = (t - from) / 60 * 60 + from;
      if (!Has(StoreAccumulators(), link) || t < from || at >= to) return kNoData;
      return Widened(ArchivedAccumulator(Address(link), at, code->Read == TLinkRead::AccumSecond));
    }
    case TLinkRead::Status:  // no archive
    case TLinkRead::EventTable: break;
  }
  return kNoData;
}

}  // namespace

std::string Shown(const TExpectedValue& value) {
  if (const double* d = std::get_if<double>(&value)) {
    char text[40];
    // 17 significant digits tell any two doubles apart, and the longest such text, 24 characters,
    // fits the buffer.
    std::snprintf(text, sizeof text, "%.17g", *d);
    return text;
  }
  return "\"" + std::get<std::string>(value) + "\"";
}

// The area has no bottom row: for a table starting at row 9, column 1, it is columns 1 to 5 from
// row 9 down.
bool TExpectedReport::InEventTable(const TCellKey& cell) const {
  const auto [sheet, row, column] = cell;
  return std::any_of(EventTables.begin(), EventTables.end(), [&](const TCellKey& t) {
    return std::get<0>(t) == sheet && row >= std::get<1>(t) && column >= std::get<2>(t) && column < std::get<2>(t) + 5;
  });
}

TExpectedReport ExpectedReport(const std::string& templateFile, TDateTime reportTime) {
  TExpectedReport expected;
  TWorkbookFile book;
  book.CreateWorkbook();
  book.LoadFromFile(templateFile);
  // Kept outside the loop so that a series can go on with the step an earlier one read.
  int32_t step = 0;
  for (int i = 1; i <= book.DefinedNameCount(); ++i) {
    const std::string name = Utf16ToUtf8(book.DefinedNameText(i));
    const int sheet = book.DefinedNameSheet(i);
    const int r1 = book.DefinedNameFirstRow(i), r2 = book.DefinedNameLastRow(i);
    const int c1 = book.DefinedNameFirstColumn(i), c2 = book.DefinedNameLastColumn(i);
    if (name == "BTIME1" && r1 > 0) {
      expected.Cells[{sheet, r1, c1}] = TFormatSettings::Russian().DateTimeToStr(reportTime);  // on its own sheet
      continue;
    }
    if (name.find("LINK") == std::string::npos || r1 <= 0) continue;
    book.SelectSheet(sheet);
    const TLinkText link = ParseLinkText(Utf16ToUtf8(book.CellCommentText(r1, c1)));
    if (link.Form == TLinkForm::CurrentValue) {
      // Only the first cell is filled, even when the range is larger.
      expected.Cells[{sheet, r1, c1}] = Current(link);
    } else if (link.Form == TLinkForm::EventTable) {
      expected.EventTables.push_back({sheet, r1 - 1, c1});
    } else if (link.Form == TLinkForm::Series) {
      for (int k = 1; k <= book.DefinedNameCount(); ++k) {
        if (Utf16ToUtf8(book.DefinedNameText(k)) != "BTIME" + std::to_string(link.StepRange)) continue;
        // The link's sheet is still selected, so the comment is read there, at the BTIME range's
        // row and column, and not on that range's own sheet.
        ParseTimeStep(Utf16ToUtf8(book.CellCommentText(book.DefinedNameFirstRow(k), book.DefinedNameFirstColumn(k))),
                      step);
        break;
      }
      // j runs on from one column to the next: with 12 rows and a step of 3600 s, the second
      // column starts 12 hours after the report time.
      int j = 0;
      for (int c = c1; c <= c2; ++c)
        for (int r = r1; r <= r2; ++r, ++j)
          expected.Cells[{sheet, r, c}] = Archived(link, reportTime + static_cast<double>(j) * step / kSecondsPerDay);
    }
  }
  book.ReleaseWorkbook();
  return expected;
}

}  // namespace nuv2xls::test
