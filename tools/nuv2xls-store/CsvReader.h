// Reads CSV files: comma-separated, fields in double quotes may hold commas,
// line breaks and doubled quotes; a UTF-8 byte-order mark is dropped.
#pragma once
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

// A bad input file; the message names the file and the line.
class ECsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCsvReader {
 public:
  // Reads the whole file; the first record is the header of column names.
  // Throws ECsvError when the file cannot be read or is not UTF-8.
  explicit TCsvReader(const std::string& path);

  const std::string& Path() const { return path_; }
  // The next record (after the header); false at the end. Blank lines are skipped.
  bool Next();
  // The line on which the current record starts.
  int Line() const { return line_; }
  // Records read so far, the header not counted.
  int Records() const { return records_; }

  // Checks the header: every required column present, no unknown or repeated name.
  void RequireColumns(const std::vector<std::string>& required, const std::vector<std::string>& optional);

  // The field of the named column in the current record; nullopt when the
  // column is absent or the field is empty.
  std::optional<std::string> Field(const std::string& column) const;
  // The same, with an error when it is missing.
  std::string Required(const std::string& column) const;

  // "file:line: message" for the current record.
  [[noreturn]] void Fail(const std::string& message) const;

 private:
  bool ReadRecord(std::vector<std::string>& fields, int& line);

  std::string path_;
  std::string data_;
  size_t pos_ = 0;
  int nextLine_ = 1;
  int line_ = 0;
  int records_ = 0;
  std::vector<std::string> header_;
  std::map<std::string, size_t> columns_;
  std::vector<std::string> fields_;
};

}  // namespace nuv2xls
