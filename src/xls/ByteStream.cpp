#include "xls/ByteStream.h"

#include <sys/types.h>
#include <cerrno>
#include <cstring>

#include "xls/Ole2Error.h"

namespace nuv2xls {

namespace {
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}
}  // namespace

TFileStream::TFileStream(const std::string& path, TMode mode) : path_(path) {
  file_ = std::fopen(path.c_str(), mode == TMode::Read ? "rb" : "w+b");
  if (!file_) throw EStreamError(SystemError("Cannot open file", path));
  // Fewer system calls for sector-sized reads and record-sized writes; the C
  // library takes the size only together with a buffer of ours.
  buffer_ = std::make_unique<char[]>(kBufferSize);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
  if (fseeko(file_, 0, SEEK_END) != 0) {
    std::fclose(file_);
    throw EStreamError(SystemError("Cannot seek in file", path));
  }
  off_t end = ftello(file_);
  size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
  filePosition_ = size_;
}

TFileStream::~TFileStream() {
  if (file_) std::fclose(file_);
}

std::size_t TFileStream::Read(void* destination, std::size_t count) {
  if (position_ >= size_ || count == 0) return 0;
  Place(false);
  std::size_t got = std::fread(destination, 1, count, file_);
  if (got < count && std::ferror(file_)) throw EStreamError(SystemError("Cannot read file", path_));
  position_ += got;
  filePosition_ = position_;
  return got;
}

void TFileStream::Write(const void* source, std::size_t count) {
  if (count == 0) return;
  // Seeking past the end and writing leaves a hole that reads as zeros.
  Place(true);
  if (std::fwrite(source, 1, count, file_) != count) throw EStreamError(SystemError("Cannot write file", path_));
  position_ += count;
  filePosition_ = position_;
  if (position_ > size_) size_ = position_;
}

void TFileStream::Seek(std::uint64_t position) { position_ = position; }

// The C library needs a seek between reading and writing; sequential use of
// one direction keeps its buffer.
void TFileStream::Place(bool writing) {
  if (position_ == filePosition_ && writing == lastWrite_) return;
  if (fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0)
    throw EStreamError(SystemError("Cannot seek in file", path_));
  filePosition_ = position_;
  lastWrite_ = writing;
}

void TFileStream::Flush() {
  if (std::fflush(file_) != 0) throw EStreamError(SystemError("Cannot write file", path_));
}

std::size_t TMemoryStream::Read(void* destination, std::size_t count) {
  if (position_ >= bytes_.size()) return 0;
  std::size_t got = std::min<std::uint64_t>(count, bytes_.size() - position_);
  std::memcpy(destination, bytes_.data() + position_, got);
  position_ += got;
  return got;
}

void TMemoryStream::Write(const void* source, std::size_t count) {
  if (count == 0) return;
  std::uint64_t end = position_ + count;
  if (end > bytes_.size()) bytes_.resize(end);  // zero-fills a gap
  std::memcpy(bytes_.data() + position_, source, count);
  position_ = end;
}

}  // namespace nuv2xls
