/*
 * Reads a whole CSV file into memory and hands it out record by record, with fields looked up by
 * the column names of the header. The constructor consumes the header, RequireColumns can then
 * check it, and each Next replaces the current record that Field and Required read. Position and
 * line counters move forward only, so a file is read once, and errors are thrown as ECsvError with
 * the path and line.
 */
#include "CsvReader.h"

#include <fstream>
#include <set>
#include <sstream>

#include "platform/Encoding.h"

namespace nuv2xls {

TCsvReader::TCsvReader(const std::string& path) : path_(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ECsvError(path + ": cannot read the file");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  data_ = buffer.str();
  // A UTF-8 byte order mark is skipped, or it would become part of the first column's name.
  if (data_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  if (!ReadRecord(header_, line_)) throw ECsvError(path + ":1: the header line of column names is missing");
  for (size_t i = 0; i < header_.size(); ++i) {
    if (!columns_.emplace(header_[i], i).second) Fail("column \"" + header_[i] + "\" is named twice");
  }
}

// Splits one record off data_ from pos_ on; false means the end of the data. line receives the
// line where the record starts, even when quoted fields spread it over several.
bool TCsvReader::ReadRecord(std::vector<std::string>& fields, int& line) {
  for (;;) {
    fields.clear();
    if (pos_ >= data_.size()) return false;
    line = nextLine_;
    std::string field;
    bool quoted = false, wasQuoted = false;
    size_t start = pos_;
    while (pos_ < data_.size()) {
      char c = data_[pos_++];
      if (quoted) {
        if (c == '"') {
          // A doubled quote inside quotes stands for one: "a""b" in quotes gives a"b.
          if (pos_ < data_.size() && data_[pos_] == '"') {
            field += '"';
            ++pos_;
          } else {
            quoted = false;
          }
        } else {
          // Line breaks inside quotes belong to the field but still count, which keeps the line
          // numbers of later records right.
          if (c == '\n') ++nextLine_;
          field += c;
        }
        continue;
      }
      // A quote opens quoting only at the start of a field; in 5"x it is kept as an ordinary
      // character.
      if (c == '"' && field.empty() && !wasQuoted) {
        quoted = wasQuoted = true;
      } else if (c == ',') {
        fields.push_back(std::move(field));
        field.clear();
        wasQuoted = false;
      } else if (c == '\n') {
        ++nextLine_;
        break;
      } else if (c == '\r' && pos_ < data_.size() && data_[pos_] == '\n') {
        // CR LF ends the record at the LF
      } else if (wasQuoted) {
        line_ = line;
        Fail("text after a closing quote");
      } else {
        field += c;
      }
    }
    if (quoted) {
      line_ = line;
      Fail("a quoted field is not closed");
    }
    // The last field has no comma after it, so it is added here, also when the file ends without a
    // line break.
    fields.push_back(std::move(field));
    std::string_view raw(data_.data() + start, pos_ - start);
    if (!IsValidUtf8(raw)) {
      line_ = line;
      Fail("the text is not UTF-8");
    }
    if (fields.size() == 1 && fields[0].empty()) continue;  // blank line
    return true;
  }
}

bool TCsvReader::Next() {
  if (!ReadRecord(fields_, line_)) return false;
  // Short and long records are refused, so every header column has a field in an accepted record.
  if (fields_.size() != header_.size())
    Fail("expected " + std::to_string(header_.size()) + " fields as in the header, found " +
         std::to_string(fields_.size()));
  ++records_;
  return true;
}

void TCsvReader::RequireColumns(const std::vector<std::string>& required, const std::vector<std::string>& optional) {
  std::set<std::string> known(required.begin(), required.end());
  known.insert(optional.begin(), optional.end());
  int saved = line_;
  // Fail prints line_, so it is pointed at the header for these checks and put back afterwards.
  line_ = 1;
  for (const auto& name : header_)
    if (!known.count(name)) Fail("unknown column \"" + name + "\"");
  for (const auto& name : required)
    if (!columns_.count(name)) Fail("the column \"" + name + "\" is missing");
  line_ = saved;
}

// An absent column, an empty field and a call before the first Next all give nullopt.
std::optional<std::string> TCsvReader::Field(const std::string& column) const {
  auto it = columns_.find(column);
  if (it == columns_.end() || it->second >= fields_.size() || fields_[it->second].empty()) return std::nullopt;
  return fields_[it->second];
}

std::string TCsvReader::Required(const std::string& column) const {
  std::optional<std::string> v = Field(column);
  if (!v) Fail("the field \"" + column + "\" is empty");
  return *v;
}

void TCsvReader::Fail(const std::string& message) const {
  throw ECsvError(path_ + ":" + std::to_string(line_) + ": " + message);
}

}  // namespace nuv2xls
