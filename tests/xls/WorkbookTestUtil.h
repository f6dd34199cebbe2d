// Shared steps of the workbook tests: the positive fixtures, temporary
// folders, and running the tool and the Python checks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/ShellWords.h"

namespace nuv2xls::test {

// Every fixture that loads: no encrypted, pre-BIFF8, truncated or damaged files.
std::vector<std::filesystem::path> PositiveFixtures();
// A gtest-safe name for a fixture parameter.
std::string FixtureTestName(const std::filesystem::path& fixture, size_t index);
// A fresh, empty folder.
std::filesystem::path FreshFolder(const std::string& name);
// Runs a shell command; output gets its standard output and error.
int RunShell(const std::string& command, std::string& output);
// /usr/bin/python3 tests/xls/workbook_changes.py with the arguments.
int RunChangesScript(const std::vector<std::string>& args, std::string& output);
// The changes the script picks for a fixture: "SHEET,ROW,COLUMN=VALUE".
std::vector<std::string> PickChanges(const std::filesystem::path& fixture);
// One LibreOffice run converts every file to csv files in dir/csv, one per
// sheet, named <stem>-<sheet>.csv; a private profile in dir keeps it apart.
int ConvertToCsv(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& files,
                 std::string& output);
// Each sheet LibreOffice converted from an "in-" file (ConvertToCsv) reads the
// same from its "out-" file (a test failure where not); returns how many.
size_t ExpectSameCsvSheets(const std::filesystem::path& dir);
// The file's workbook stream, read through the container.
std::vector<uint8_t> WorkbookStream(const std::filesystem::path& file);
// The records of the n-th section (0: the globals) of a workbook stream, the
// substreams of embedded charts with them: identifier and body.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> SectionRecords(const std::vector<uint8_t>& stream, int n);
// A file's bytes as a text.
std::string FileText(const std::filesystem::path& file);
// The workbook tool with the arguments (quoted here).
int RunXlsTool(const std::vector<std::string>& args, std::string& output);

}  // namespace nuv2xls::test
