/*
 * Runs the Python helper scripts, keeps the workbook streams they extract, and turns those bytes
 * into record objects. A test usually passes the result of WorkbookStream either to
 * LoadFixtureGlobals, which stops at the first EOF record, or to ReadSections, which goes on
 * through the later sections. Both readers work one header ahead, so ReadLookAheadHeader has to
 * run once before the first ReadNextRecord.
 */
#include "NameFixtureUtil.h"

#include "xls/records/RecordError.h"
#include "xls/records/RecordIds.h"

#include <cstdio>
#include <stdexcept>

namespace nuv2xls::test {

namespace {

// Moves ownership into the derived type with an unchecked cast, so the caller must have tested
// RecordId first.
template <class T>
std::unique_ptr<T> As(std::unique_ptr<TBaseRecord> record) {
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

TBytes RecordBytes(TBaseRecord& record) {
  TMemoryRecordOutput out;
  record.WriteTo(out);
  return out.Bytes;
}

}  // namespace

std::string RunTestScript(const std::string& script, const std::string& argument) {
  const std::string command =
      std::string("/usr/bin/python3 '") + NUV2XLS_SOURCE_DIR + "/tests/xls/records/" + script + "' '" + argument + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string listing;
  char buffer[4096];
  size_t got;
  while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, got);
  // A null pipe skips the loop and throws here without reaching pclose. Otherwise pclose waits for
  // the script, and a non-zero exit status discards the listing.
  if (!pipe || ::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return listing;
}

const TBytes& WorkbookStream(const std::string& name) {
  static std::map<std::string, TBytes> streams;
  auto found = streams.find(name);
  if (found == streams.end()) {
    const std::string bytes = RunTestScript("workbook_stream.py", std::string(NUV2XLS_FIXTURES_DIR) + "/" + name);
    // Map nodes stay put on later inserts, so a returned reference remains valid while other
    // fixtures load. A script failure throws before this line and caches nothing.
    found = streams.emplace(name, TBytes(bytes.begin(), bytes.end())).first;
  }
  return found->second;
}

std::unique_ptr<TFixtureGlobals> LoadFixtureGlobals(const TBytes& stream) {
  auto globals = std::make_unique<TFixtureGlobals>();
  TMemoryRecordInput input(stream);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  while (true) {
    auto record = ReadNextRecord(input, header);
    const uint16_t id = record->RecordId;
    if (id == RecordId::Eof) break;
    if (id == RecordId::SupBook || id == RecordId::ExternName || id == RecordId::ExternName2 ||
        id == RecordId::ExternSheet) {
      // The bytes are taken before the branches below move the record away.
      const TBytes bytes = RecordBytes(*record);
      globals->ReferenceBytes.insert(globals->ReferenceBytes.end(), bytes.begin(), bytes.end());
    }
    if (id == RecordId::Name)
      globals->Names.Add(std::move(record));
    else if (id == RecordId::SupBook)
      globals->References.AddBook(As<TSupBookRecord>(std::move(record)));
    else if (id == RecordId::ExternName || id == RecordId::ExternName2)
      globals->References.AddExternName(As<TExternNameRecord>(std::move(record)));
    else if (id == RecordId::ExternSheet) {
      globals->ExternSheetContinued = globals->ExternSheetContinued || record->Continuation();
      globals->References.LoadSheetRefs(static_cast<TExternSheetRecord&>(*record));
    }
  }
  return globals;
}

// Other exception types pass through and fail the calling test.
std::string FailureMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const EXlsRecordError& e) {
    return e.what();
  }
  return "no failure";
}

std::vector<std::unique_ptr<TBaseRecordList>> ReadSections(const TBytes& stream) {
  std::vector<std::unique_ptr<TBaseRecordList>> sections;
  TMemoryRecordInput input(stream);
  TLookAheadHeader header;
  ReadLookAheadHeader(input, header);
  while (!header.AtStreamEnd && header.Id != 0) {
    auto section = std::make_unique<TBaseRecordList>();
    while (!header.AtStreamEnd && header.Id != 0) {
      // The EOF record is kept as the last one of its section.
      const bool eof = section->Add(ReadNextRecord(input, header))->RecordId == RecordId::Eof;
      if (eof) break;
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace nuv2xls::test
