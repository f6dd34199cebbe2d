#include "viewer/ViewerFilters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "eventlog/EventFilterFile.h"
#include "platform/Encoding.h"
#include "platform/Paths.h"
#include "viewer/FilterJson.h"

namespace nuv2xls {

namespace {

constexpr size_t kMaxFilterNameBytes = 120;
constexpr const char* kExtension = ".flt";

std::string FiltersFolder(const std::string& programFolder) { return JoinPath(programFolder, "Reports/Filters"); }

}  // namespace

std::vector<std::string> ListFilterNames(const std::string& programFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code instead of an exception, a folder that does not exist yet gives an empty
  // list.
  for (const auto& entry : std::filesystem::directory_iterator(FiltersFolder(programFolder), ec)) {
    const std::string file = entry.path().filename().string();
    // A file called just ".flt" has no name left and is skipped. The comparison is case-sensitive.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, kExtension) == 0 && entry.is_regular_file(ec))
      names.push_back(file.substr(0, file.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string CheckedFilterPath(const std::string& programFolder, const std::string& name) {
  if (name.empty()) throw ERequestError("Не указано имя фильтра");
  if (name.size() > kMaxFilterNameBytes)
    throw ERequestError("Имя фильтра длиннее " + std::to_string(kMaxFilterNameBytes) + " байт");
  if (!IsValidUtf8(name)) throw ERequestError("Имя фильтра не в кодировке UTF-8");
  // Read as unsigned, because the bytes of Cyrillic letters could be negative as plain char and
  // would pass for control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) throw ERequestError("Имя фильтра содержит управляющий символ");
  try {
    // Separators and ".." are refused by the path function itself; its exception is turned into
    // the kind that the page's handlers answer.
    return FilterFilePath(programFolder, name);
  } catch (const EFilterName&) {
    throw ERequestError("Недопустимое имя фильтра «" + name + "»: разделители каталогов и \"..\" запрещены");
  }
}

void LoadNamedFilter(TfrmEventFilter& filter, const std::string& programFolder, const std::string& name) {
  const std::string path = CheckedFilterPath(programFolder, name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw ERequestError("Фильтр «" + name + "» не найден");
  if (!ReadFilterFile(filter, path)) throw ERequestError("Фильтр «" + name + "» не загружен: FormVersion меньше 0");
}

void CheckFilterPatterns(const TfrmEventFilter& filter) {
  for (const TPatternList* list : {&filter.IncludePatterns, &filter.ExcludePatterns, &filter.ObjectPatterns})
    list->Check();
}

void SaveNamedFilter(TfrmEventFilter& filter, const std::string& programFolder, const std::string& name) {
  const std::string path = CheckedFilterPath(programFolder, name);
  std::error_code ec;
  // An error here is not examined: without a usable folder mkstemp fails next and reports it.
  std::filesystem::create_directories(FiltersFolder(programFolder), ec);
  // The temporary file lies in the same folder because a rename replaces a file in one step only
  // within one file system. Its name does not end in .flt, so a listing made meanwhile leaves it
  // out.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw ERequestError("Не удалось сохранить фильтр «" + name + "»: нет доступа к каталогу фильтров");
  close(fd);
  // The old file's other keys and comments are kept: the new file starts as its copy.
  bool ok = true;
  if (std::filesystem::is_regular_file(path, ec))
    ok = std::filesystem::copy_file(path, temp, std::filesystem::copy_options::overwrite_existing, ec);
  ok = ok && SaveFilterFile(filter, temp);
  if (ok) {
    // The data is flushed before the rename; otherwise a power failure could leave the new name on
    // a file whose contents never reached the disk.
    const int sync = open(temp.c_str(), O_RDONLY);
    if (sync >= 0) {
      ok = fsync(sync) == 0;
      close(sync);
    }
  }
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    throw ERequestError("Не удалось сохранить фильтр «" + name + "»; прежний файл сохранен");
  }
}

}  // namespace nuv2xls
