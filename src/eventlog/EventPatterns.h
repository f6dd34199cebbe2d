// The regular-expression lists of an event filter (one pattern per line,
// Perl-style, UTF-8 with Unicode properties). Each pattern is compiled once,
// when it is first tested, and kept until the lines are replaced.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

class ERegExpr : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPatternList {
 public:
  TPatternList();
  ~TPatternList();
  TPatternList(const TPatternList&) = delete;
  TPatternList& operator=(const TPatternList&) = delete;

  void Assign(std::vector<std::string> lines);
  const std::vector<std::string>& Lines() const { return lines_; }

  // Whether some non-blank line matches anywhere in text; def when there is
  // none. Lines are tried in order and the first match decides, so a later
  // line is compiled only when it is reached. Throws ERegExpr for a line that
  // does not compile.
  bool MatchesAny(std::string_view text, bool def) const;
  // Compiles every non-blank line now; throws ERegExpr for the first that
  // does not compile, with the message a match would give.
  void Check() const;

 private:
  class TCompiled;
  std::vector<std::string> lines_;
  std::vector<std::string> trimmed_;                          // the lines without surrounding blanks and controls
  mutable std::vector<std::unique_ptr<TCompiled>> compiled_;  // by line; null until reached
};

inline bool MatchesAnyPattern(std::string_view text, const TPatternList& list, bool def) {
  return list.MatchesAny(text, def);
}

}  // namespace nuv2xls
