// The page's files, built into the program from src/viewer/assets.
#pragma once
#include <string_view>

#include "xlsx/WorkbookFile.h"

namespace nuv2xls {

struct TAsset {
  std::string_view Path;  // as requested, e.g. "/viewer.js"
  std::string_view ContentType;
  std::string_view Body;
};

// nullptr for a path that is not one of the page's files.
const TAsset* FindAsset(std::string_view path);
// The empty workbook of that format that the list is exported into.
std::string_view ExportTemplate(TWorkbookFormat format);

}  // namespace nuv2xls
