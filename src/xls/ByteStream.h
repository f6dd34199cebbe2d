// Seekable byte streams the compound file container reads from and writes to:
// a file on disk and a growable memory buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nuv2xls {

class TByteStream {
 public:
  virtual ~TByteStream() = default;
  // Reads up to count bytes at the position; returns the number read (fewer only at the end).
  virtual std::size_t Read(void* destination, std::size_t count) = 0;
  // Writes count bytes at the position; a position past the end fills the gap with zeros.
  virtual void Write(const void* source, std::size_t count) = 0;
  virtual void Seek(std::uint64_t position) = 0;
  virtual std::uint64_t Position() const = 0;
  virtual std::uint64_t Size() const = 0;
};

// A file opened for reading, or created (truncated) for writing and reading.
class TFileStream final : public TByteStream {
 public:
  enum class TMode { Read, Create };
  TFileStream(const std::string& path, TMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::size_t Read(void* destination, std::size_t count) override;
  void Write(const void* source, std::size_t count) override;
  void Seek(std::uint64_t position) override;
  std::uint64_t Position() const override { return position_; }
  std::uint64_t Size() const override { return size_; }
  // Flushes buffered output; failures raise EStreamError.
  void Flush();

 private:
  void Place(bool writing);

  static constexpr std::size_t kBufferSize = 1 << 16;
  std::unique_ptr<char[]> buffer_;  // the C library's stream buffer, released after fclose
  std::FILE* file_ = nullptr;
  std::string path_;
  std::uint64_t position_ = 0;
  std::uint64_t filePosition_ = 0;  // where the C library's stream stands
  bool lastWrite_ = false;
  std::uint64_t size_ = 0;
};

class TMemoryStream final : public TByteStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* destination, std::size_t count) override;
  void Write(const void* source, std::size_t count) override;
  void Seek(std::uint64_t position) override { position_ = position; }
  std::uint64_t Position() const override { return position_; }
  std::uint64_t Size() const override { return bytes_.size(); }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> TakeBytes() {
    position_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace nuv2xls
