// Helpers for the name, reference and formula tests: the globals of a
// fixture's workbook stream read into names and references, and the records
// of its sheets.
#pragma once
#include "RecordTestUtil.h"

#include "xls/records/NameRecords.h"
#include "xls/records/References.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nuv2xls::test {

struct TFixtureGlobals {
  TNameRecordList Names;
  TReferences References;
  // The raw bytes of the SUPBOOK, EXTERNNAME and EXTERNSHEET records (with
  // their CONTINUE records) in stream order.
  TBytes ReferenceBytes;
  bool ExternSheetContinued = false;
};

// The output of a python script of this test folder run with one argument.
std::string RunTestScript(const std::string& script, const std::string& argument);

// The workbook stream of one fixture, extracted once per run.
const TBytes& WorkbookStream(const std::string& name);

// Reads the globals section (up to its EOF) the way the globals loader does
// for names and references.
std::unique_ptr<TFixtureGlobals> LoadFixtureGlobals(const TBytes& stream);

// The message of the record-layer failure the action raises, or "no failure".
std::string FailureMessage(const std::function<void()>& action);

// Every section of the stream as its own list of records, globals first.
std::vector<std::unique_ptr<TBaseRecordList>> ReadSections(const TBytes& stream);

}  // namespace nuv2xls::test
