/*
 * Rewrites failures met while loading a workbook so that their messages say which record and which
 * file they concern. ReadWithDamageContext runs the reading callback and takes the record from the
 * look-ahead header as it stands at the failure; RethrowNamingTheFile works inside a handler and
 * puts the file's name in front. Both keep the kind of exception, except that std::bad_alloc
 * becomes EXlsRecordError.
 */
#include "xls/DamageContext.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "xls/Ole2Error.h"
#include "xls/WorkbookError.h"
#include "xls/records/RecordClassTable.h"
#include "xls/records/RecordError.h"

namespace nuv2xls {

namespace {

std::string RecordAt(uint16_t id, uint64_t offset) {
  char text[96];
  const char* name = Biff8RecordName(id);
  // Without a name the brackets go too: 0x0809 at offset 20 then reads "record 0x0809 at offset
  // 20". snprintf cuts whatever would not fit the buffer.
  std::snprintf(text, sizeof text, "record 0x%04X%s%s%s at offset %llu", id, name ? " (" : "", name ? name : "",
                name ? ")" : "", static_cast<unsigned long long>(offset));
  return text;
}

std::string CannotLoad(const std::string& fileName, const char* what) {
  return "The file \"" + fileName + "\" cannot be loaded: " + what;
}

// The record a failure concerns, or the stream's start before any was read.
std::string CurrentRecord(const TLookAheadHeader& header) {
  if (header.CurrentId == 0 && header.CurrentOffset == 0 && header.Read == 0) return "at the start of the stream";
  return RecordAt(header.CurrentId, header.CurrentOffset);
}

}  // namespace

void RethrowNamingTheFile(const std::string& fileName) {
  try {
    // Needs an exception in handling: with none, a bare throw ends the program through
    // std::terminate.
    throw;
  } catch (const EXlsRecordError& failure) {
    throw EXlsRecordError(CannotLoad(fileName, failure.what()), true);
  } catch (const EXlsWorkbookError& failure) {
    throw EXlsWorkbookError(CannotLoad(fileName, failure.what()), true);
  } catch (const EOle2Error& failure) {
    if (std::string_view(failure.what()).starts_with("The file \"")) throw;
    throw EOle2Error(CannotLoad(fileName, failure.what()));
  } catch (const std::bad_alloc&) {
    throw EXlsRecordError(CannotLoad(fileName, "not enough memory"), true);
  }
}

void ReadWithDamageContext(const TLookAheadHeader& header, const std::function<void()>& read) {
  // The innermost context knows the record best; outer ones pass what it says on.
  try {
    read();
  } catch (const EOle2Error& failure) {
    // Matches the opening words of ole2msg::EndOfStream, so rewording that message would lose the
    // record here.
    if (std::string_view(failure.what()).starts_with("End of stream reached"))
      throw EOle2Error(std::string(failure.what()) + ": the workbook stream ends inside " +
                       RecordAt(header.Id, header.Offset) + ", which announces " + std::to_string(header.Length) +
                       " bytes");
    throw;
  } catch (const EXlsRecordError& failure) {
    if (failure.Located()) throw;
    // This message is told with the header's Last pair; the other record failures use the Current
    // pair.
    if (std::string_view(failure.what()) == RecordMessages::ErrorReadingRecord)
      throw EXlsRecordError(std::string(failure.what()) + ": " + RecordAt(header.LastId, header.LastOffset) +
                                " is shorter than its contents say",
                            true);
    throw EXlsRecordError(std::string(failure.what()) + ": " + CurrentRecord(header), true);
  } catch (const EXlsWorkbookError& failure) {
    if (failure.Located()) throw;
    throw EXlsWorkbookError(std::string(failure.what()) + ": " + CurrentRecord(header), true);
  } catch (const std::bad_alloc&) {
    throw EXlsRecordError("Not enough memory to read the workbook stream: " + CurrentRecord(header), true);
  }
}

}  // namespace nuv2xls
