// Listing a folder with a wildcard pattern, with each entry's creation time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuv2xls {

struct TFileEntry {
  std::string Name;  // no folder
  bool IsFolder = false;
  // Birth time where the file system keeps one, else the modification time.
  int64_t CreationSec = 0;  // Unix seconds, UTC
  int32_t CreationNsec = 0;
};

enum class TEnumStatus { Ok, NotFound, NotAFolder, Unreadable };

// Entries of folder whose names match pattern ("*" and "?" wildcards, letter
// case ignored as on the complex's file systems), all kinds of entries
// included, sorted by name. Subfolders are listed, not descended into.
TEnumStatus EnumerateFiles(const std::string& folder, std::string_view pattern, std::vector<TFileEntry>& entries);

bool FolderExists(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace nuv2xls
