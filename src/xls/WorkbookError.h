// Failures of the workbook's section structure.
#pragma once
#include <stdexcept>
#include <string>

namespace nuv2xls {

class EXlsWorkbookError : public std::runtime_error {
 public:
  // located: the message already says where in the stream the failure lies.
  explicit EXlsWorkbookError(const std::string& message, bool located = false)
      : std::runtime_error(message), located_(located) {}
  bool Located() const { return located_; }

 private:
  bool located_;
};

namespace WorkbookMessages {
inline constexpr const char* SectionNotLoaded = "A section of the workbook is not loaded";
inline constexpr const char* SelectVisibleSheet = "To save this file, you must select a visible sheet";
inline constexpr const char* NoVisibleSheet = "There are not visible sheets on the file";
inline constexpr const char* UnsupportedDrawing = "The file has an unsupported drawing record";
}  // namespace WorkbookMessages

}  // namespace nuv2xls
