/*
 * Turns results and failures into either plain lines or JSON objects, one to a line, as the json_
 * flag chooses. Both escaping functions replace control characters, so a line break inside a name
 * cannot split a row.
 */
#include "ToolOutput.h"

#include <cstdio>
#include <ostream>

namespace nuv2xls::tool {

std::string JsonQuote(const std::string& text) {
  std::string quoted = "\"";
  // Read as unsigned, bytes from 0x80 up are not mistaken for control characters where char is
  // signed, so UTF-8 text passes through unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      quoted += buffer;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// A tab becomes \x09, which keeps the tab-separated columns apart.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      shown += buffer;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void TToolOutput::Row(const std::vector<TField>& fields, const std::string& text) {
  if (!json_) {
    out_ << text << '\n';
    return;
  }
  std::string line = "{";
  for (const auto& [key, value] : fields) {
    // A size above 1 means a field already follows the brace.
    if (line.size() > 1) line += ", ";
    line += JsonQuote(key) + ": ";
    if (const auto* s = std::get_if<std::string>(&value))
      line += JsonQuote(*s);
    else
      line += std::to_string(std::get<std::int64_t>(value));
  }
  out_ << line << "}\n";
}

void TToolOutput::Error(const std::string& message) {
  if (json_)
    out_ << "{\"error\": " << JsonQuote(message) << "}\n";
  else
    err_ << message << '\n';
  out_.flush();
}

}  // namespace nuv2xls::tool
