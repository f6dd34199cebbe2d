// Commands that tests run through the shell (popen, system): each word in
// single quotes, so that paths with spaces, quotes or Cyrillic pass whole.
#pragma once
#include <string>
#include <vector>

namespace nuv2xls::test {

inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

// The words appended to a command, each quoted after a space.
inline void AppendShellWords(std::string& command, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    command += ' ';
    command += ShellQuoted(word);
  }
}

}  // namespace nuv2xls::test
