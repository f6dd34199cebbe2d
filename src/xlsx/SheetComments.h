// The notes of one worksheet: legacy comments (xl/commentsN.xml) and, where a
// note is a threaded comment, the text of its first comment, which the
// legacy copy only quotes behind a notice.
#pragma once
#include <map>
#include <string>
#include <utility>

namespace nuv2xls {

class TZipPackage;

class TSheetComments {
 public:
  TSheetComments() = default;
  TSheetComments(const TZipPackage& package, const std::string& sheetPart);
  // UTF-8; empty when the cell has no note.
  std::string Text(int row, int column) const;
  const std::map<std::pair<int, int>, std::string>& All() const { return texts_; }

 private:
  std::map<std::pair<int, int>, std::string> texts_;  // (row, column) 1-based
};

}  // namespace nuv2xls
