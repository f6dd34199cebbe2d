/*
 * Opens a zip archive, checks its whole directory before a part is read, and writes changed
 * copies. The constructor fills entries_ and byFoldedName_ through CheckEntries; an entry's
 * position in entries_ is also its index in the archive, and Read, ReadHead and Write rely on
 * that. Write copies unchanged entries in compressed form and takes replaced ones from the
 * caller's buffers. libzip fetches that data only in zip_close, so archive_ and the buffers must
 * live until then.
 */
#include "xlsx/ZipPackage.h"

#include <zip.h>

#include <filesystem>
#include <memory>

#include "xlsx/XlsxError.h"

namespace nuv2xls {

namespace {

constexpr zip_uint32_t kDeflateLevel = 6;

std::string LibzipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// A name that a reader could take for a path outside the package, or that
// no part can have.
bool SafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos || (name.size() >= 2 && name[1] == ':')) return false;
  size_t from = 0;
  // The <= lets the loop see the empty piece after a trailing slash, so a directory entry "xl/"
  // passes while "a//b" fails at its middle piece.
  while (from <= name.size()) {
    size_t to = name.find('/', from);
    if (to == std::string_view::npos) to = name.size();
    const std::string_view segment = name.substr(from, to - from);
    if (segment == "." || segment == "..") return false;
    if (segment.empty() && to != name.size()) return false;  // "a//b"
    from = to + 1;
  }
  return true;
}

struct TZipCloser {
  // Discards without writing, so an exception in Write before zip_close leaves no new file at the
  // path.
  void operator()(zip* archive) const { zip_discard(archive); }
};
struct TZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::string FoldPartName(std::string_view name) {
  std::string folded(name);
  // ASCII letters only, whatever the locale: "[Content_Types].xml" folds to "[content_types].xml"
  // and other bytes stay as they are.
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

TZipPackage::TZipPackage(const std::string& fileName, const TZipLimits& limits) : fileName_(fileName) {
  int code = 0;
  archive_ = zip_open(fileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive_) Fail(LibzipError(code));
  try {
    CheckEntries(limits);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the archive is
    // released here.
    zip_discard(archive_);
    archive_ = nullptr;
    throw;
  }
}

TZipPackage::~TZipPackage() {
  if (archive_) zip_discard(archive_);
}

void TZipPackage::Fail(const std::string& what) const {
  throw EXlsxError("The workbook \"" + fileName_ + "\" is not a readable package: " + what);
}

void TZipPackage::CheckEntries(const TZipLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0) Fail("no entries can be read");
  if (static_cast<uint64_t>(count) > limits.MaxEntries)
    Fail(std::to_string(count) + " entries, more than " + std::to_string(limits.MaxEntries));
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    const auto index = static_cast<zip_uint64_t>(i);
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      Fail("entry " + std::to_string(i) + " cannot be read");
    TEntry entry;
    entry.Name = st.name;
    entry.Size = st.size;
    entry.CompressedSize = st.comp_size;
    entry.Method = static_cast<int32_t>(st.comp_method);
    entry.MTime = static_cast<int64_t>(st.mtime);
    const std::string shown = "entry \"" + entry.Name + "\"";
    if (!SafeEntryName(entry.Name)) Fail(shown + " lies outside the package");
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD && st.encryption_method != ZIP_EM_NONE) Fail(shown + " is encrypted");
    if (entry.Method != ZIP_CM_STORE && entry.Method != ZIP_CM_DEFLATE)
      Fail(shown + " uses compression method " + std::to_string(entry.Method) + ", not stored or deflated");
    if (entry.Size > limits.MaxPartBytes)
      Fail(shown + " expands to " + std::to_string(entry.Size) + " bytes, more than " +
           std::to_string(limits.MaxPartBytes));
    // Entries of up to RatioFrom bytes are exempt. The divisor is at least 1, for a compressed
    // size of 0, and the division drops the fraction: 1009 bytes from 10 count as 100 times and
    // pass a MaxRatio of 100.
    if (entry.Size > limits.RatioFrom && entry.Size / std::max<uint64_t>(entry.CompressedSize, 1) > limits.MaxRatio)
      Fail(shown + " expands " + std::to_string(entry.Size / std::max<uint64_t>(entry.CompressedSize, 1)) +
           " times its compressed size, more than " + std::to_string(limits.MaxRatio));
    total += entry.Size;
    if (total > limits.MaxTotalBytes)
      Fail("its entries expand to more than " + std::to_string(limits.MaxTotalBytes) + " bytes");
    // entries_.size() is the place the entry takes below, equal to i because an entry is either
    // added or ends the open. Lookups ignore case, so two names that fold alike could not be told
    // apart.
    const auto [at, added] = byFoldedName_.emplace(FoldPartName(entry.Name), entries_.size());
    if (!added)
      Fail("entries \"" + entries_[at->second].Name + "\" and \"" + entry.Name +
           "\" have the same name (letter case aside)");
    entries_.push_back(std::move(entry));
  }
}

std::optional<size_t> TZipPackage::Find(std::string_view partName) const {
  const auto at = byFoldedName_.find(FoldPartName(partName));
  if (at == byFoldedName_.end()) return std::nullopt;
  return at->second;
}

std::string TZipPackage::Read(std::string_view partName) const {
  const std::optional<size_t> index = Find(partName);
  const std::string shown = "part \"" + std::string(partName) + "\"";
  if (!index) Fail(shown + " is missing");
  const TEntry& entry = entries_[*index];
  std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(archive_, *index, 0));
  if (!file) Fail(shown + ": " + zip_strerror(archive_));
  // CheckEntries has held Size to MaxPartBytes, which bounds this allocation.
  std::string data(entry.Size, '\0');
  uint64_t done = 0;
  while (done < entry.Size) {
    // zip_fread may return less than asked for, hence the loop.
    const zip_int64_t got = zip_fread(file.get(), data.data() + done, entry.Size - done);
    if (got < 0) Fail(shown + ": " + zip_file_strerror(file.get()));
    if (got == 0) Fail(shown + " ends after " + std::to_string(done) + " of " + std::to_string(entry.Size) + " bytes");
    done += static_cast<uint64_t>(got);
  }
  // Data beyond the size the directory gives is damage, not more of the part.
  char extra = 0;
  // Reaching the end of the data is also what makes libzip compare the checksum, so a mismatch
  // shows up here as a negative result.
  const zip_int64_t more = zip_fread(file.get(), &extra, 1);
  if (more != 0)
    Fail(shown + (more < 0 ? ": " + std::string(zip_file_strerror(file.get())) : " is longer than its directory says"));
  return data;
}

std::string TZipPackage::ReadHead(size_t index, size_t maxBytes) const {
  const TEntry& entry = entries_.at(index);
  const std::string shown = "part \"" + entry.Name + "\"";
  std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(archive_, index, 0));
  if (!file) Fail(shown + ": " + zip_strerror(archive_));
  std::string data(std::min<uint64_t>(entry.Size, maxBytes), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const zip_int64_t got = zip_fread(file.get(), data.data() + done, data.size() - done);
    if (got < 0) Fail(shown + ": " + zip_file_strerror(file.get()));
    // A short part is no error here, unlike in Read: the caller gets what there is, and neither
    // the full length nor the checksum is verified.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  data.resize(done);
  return data;
}

void TZipPackage::Write(const std::string& path, const TPartChanges& changes) const {
  const auto failWrite = [&](const std::string& what) -> void {
    throw EXlsxError("Cannot write the workbook \"" + path + "\": " + what);
  };
  int code = 0;
  // ZIP_EXCL refuses a path that already exists, so an earlier file is not overwritten.
  std::unique_ptr<zip, TZipCloser> out(zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
  if (!out) failWrite(LibzipError(code));
  for (const TEntry& entry : entries_) {
    // A name not in changes is copied, one with contents is replaced, and one whose value is unset
    // is left out of the new package.
    const auto changed = changes.find(entry.Name);
    zip_source_t* source = nullptr;
    if (changed == changes.end()) {
      const auto index = static_cast<zip_uint64_t>(&entry - entries_.data());
      source = zip_source_zip(out.get(), archive_, index, ZIP_FL_COMPRESSED, 0, -1);
    } else if (changed->second) {
      // The final 0 leaves the buffer with its owner: libzip neither copies nor frees it.
      source = zip_source_buffer(out.get(), changed->second->data(), changed->second->size(), 0);
    } else {
      continue;
    }
    if (!source) failWrite(entry.Name + ": " + zip_strerror(out.get()));
    const zip_int64_t added = zip_file_add(out.get(), entry.Name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (added < 0) {
      // zip_file_add takes over the source only when it succeeds.
      zip_source_free(source);
      failWrite(entry.Name + ": " + zip_strerror(out.get()));
    }
    const auto index = static_cast<zip_uint64_t>(added);
    // The entry's method and time as read: a copied entry is not inflated and
    // deflated again, and a second build gives the same bytes. A new part is
    // deflated at zlib's usual level 6 (libzip's own default, 9, takes some
    // three times as long for a few per cent).
    const zip_uint32_t level = changed == changes.end() ? 0 : kDeflateLevel;
    if (zip_set_file_compression(out.get(), index, entry.Method, level) != 0 ||
        zip_file_set_mtime(out.get(), index, static_cast<time_t>(entry.MTime), 0) != 0)
      failWrite(entry.Name + ": " + zip_strerror(out.get()));
  }
  // Checked before zip_close, while nothing is written yet. Removing a part that is not there is
  // let through.
  for (const auto& [name, contents] : changes)
    if (contents && !Find(name)) failWrite("part \"" + name + "\" is not in the template");
  // zip_close frees the archive on success and leaves it to the caller on failure, so the
  // unique_ptr must let go first. The error text belongs to the archive and is copied before the
  // discard.
  zip* archive = out.release();
  if (zip_close(archive) != 0) {
    const std::string what = zip_strerror(archive);
    zip_discard(archive);
    std::error_code ignored;
    // The path was free at the open, so a file there now is a leftover of this write. An error in
    // removing it is dropped in favour of the one from zip_close.
    std::filesystem::remove(path, ignored);
    failWrite(what);
  }
}

}  // namespace nuv2xls
