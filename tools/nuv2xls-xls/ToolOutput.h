// Output of the workbook tool: plain lines for people, or one JSON object per
// line (--json) for scripts.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nuv2xls::tool {

using TField = std::pair<std::string, std::variant<std::string, std::int64_t>>;

class TToolOutput {
 public:
  TToolOutput(std::ostream& out, std::ostream& err, bool json) : out_(out), err_(err), json_(json) {}

  bool Json() const { return json_; }
  // One result line: a JSON object of the fields, or the text given for people.
  void Row(const std::vector<TField>& fields, const std::string& text);
  // A failure: {"error": message} on the output in JSON mode, else the message on the error stream.
  void Error(const std::string& message);

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool json_;
};

std::string JsonQuote(const std::string& text);
// A name with control characters shown as \xNN, for plain output.
std::string Printable(const std::string& text);

}  // namespace nuv2xls::tool
