// Helpers for record tests: raw record bytes, reading a stream into records,
// and the workbook streams of the shared fixtures.
#pragma once
#include "xls/records/RecordList.h"
#include "xls/records/RecordReader.h"
#include "xls/records/RecordStream.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace nuv2xls::test {

using TBytes = std::vector<uint8_t>;

// One raw record: header and body.
TBytes Rec(uint16_t id, const TBytes& body);
TBytes Concat(std::initializer_list<TBytes> parts);
void PutWord(TBytes& bytes, uint16_t value);
void PutDWord(TBytes& bytes, uint32_t value);

// Reads records until the stream ends or a header with identifier 0 is met.
void ReadAllRecords(const TBytes& stream, TBaseRecordList& records);
TBytes WriteRecords(TBaseRecordList& records);

struct TFixtureStream {
  std::string Name;  // path below the fixtures folder
  TBytes Bytes;
};

// The "Workbook" streams of all fixtures that have one, extracted once per run.
const std::vector<TFixtureStream>& FixtureWorkbookStreams();
const TFixtureStream& FixtureStream(const std::string& name);

// The .xls files below the fixtures folder (paths relative to it), found
// without reading them; and the workbook stream of one of them, false when
// it has none an independent reader can extract.
std::vector<std::string> FixtureFileNames();
bool ExtractWorkbookStream(const std::string& name, TBytes& bytes);
// Whether the record reader refuses the fixture's stream by design (a record
// where none may stand): the fixture tests then expect the refusal.
bool RefusedByTheReader(const std::string& name);
std::string FixtureTestName(size_t index, const std::string& name);

}  // namespace nuv2xls::test
