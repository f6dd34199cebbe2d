// The compound file container of .xls files: reads one named stream from a
// container held in any seekable byte stream, and re-lays the container into
// an output stream with that stream written anew.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xls/ByteStream.h"
#include "xls/Ole2Directory.h"
#include "xls/Ole2Error.h"
#include "xls/Ole2FAT.h"
#include "xls/Ole2Header.h"
#include "xls/SectorBuffer.h"
#include "xls/records/RecordStream.h"

namespace nuv2xls {

// The name of the workbook stream of an Excel 97-2003 file.
inline constexpr std::u16string_view kWorkbookStreamName = u"Workbook";

// The open stream is the record layer's input while reading and its output
// after StartRewrite.
class TOle2File : public TRecordInput, public TRecordOutput {
 public:
  // Reads the header, the FAT, the mini FAT and the root entry of the container
  // that begins at the stream's current position, and checks that the mini
  // stream lies in it. The stream is not owned; fileName names the file in
  // the messages of a refusal.
  explicit TOle2File(TByteStream& stream, const std::string& fileName = "");
  // Completes a rewritten output (see Close); a failure there is lost, so
  // callers that need to know call Close first.
  ~TOle2File() override;
  TOle2File(const TOle2File&) = delete;
  TOle2File& operator=(const TOle2File&) = delete;

  // Reading, valid until StartRewrite.
  void OpenNamedStream(std::u16string_view name);
  void ReadStreamBytes(void* destination, std::size_t count) override;
  bool AtEnd(int margin) override;
  std::uint64_t BytesLeft() const override {
    return prepared_ || position_ > StreamSize() ? 0 : StreamSize() - position_;
  }
  std::uint64_t StreamSize() const;
  // The read position; after StartRewrite, the bytes written to the stream so far.
  std::uint64_t StreamPosition() const override;

  // Every entry of the directory chain in order (for listing).
  std::vector<TOle2Directory> DirectoryEntries();

  // Writing: copies the container into output, reserving name as the stream
  // to be written, then appends to it.
  void StartRewrite(TByteStream& output, std::u16string_view name);
  void WriteBytes(const void* source, std::size_t count) override;
  void WriteWord(std::uint16_t value) override;

  // Completes the output of a prepared container (allocation tables, header,
  // the stream's directory entry) once; nothing to do when only reading.
  void Close();

  bool Prepared() const { return prepared_; }

 private:
  // Calls visit(sector bytes, sector number) for every sector of the directory chain.
  void ForEachDirectorySector(const std::function<void(std::uint8_t*, std::uint32_t)>& visit);
  void CheckStreamChain(const TOle2Directory& entry);
  std::string MissingStreamReason(std::u16string_view name);
  // Fails unless the sectors holding the first `size` bytes of the chain from
  // start lie in the file (a chain that ends early is the copy's concern).
  void CheckChainInFile(std::uint32_t start, std::uint64_t size, std::string_view what);
  void FinishRewrite();
  void CopyStreamData(TByteStream& output, std::uint64_t outStart, TOle2Directory& entry,
                      std::vector<std::uint32_t>& newFat);
  void CopyMiniFat(TByteStream& output, std::vector<std::uint32_t>& newFat);
  // Reads through the sector cache, chain walk and all.
  void ReadStreamBytesSlow(std::uint8_t* out, std::size_t count);
  // Hands the buffered output of the rewritten stream to the output stream.
  void FlushWrites();

  TByteStream* stream_;
  TOle2Header header_;
  std::unique_ptr<TOle2FAT> fat_;
  std::unique_ptr<TOle2MiniFAT> miniFat_;
  std::unique_ptr<TSectorBuffer> buffer_;
  std::unique_ptr<TOle2Directory> root_;
  std::unique_ptr<TOle2Directory> openStream_;
  std::uint64_t position_ = 0;
  // The open stream's bytes [windowStart_, windowEnd_) held in the sector
  // cache, so that the many small reads of records need no chain walk.
  const std::uint8_t* window_ = nullptr;
  std::uint64_t windowStart_ = 0;
  std::uint64_t windowEnd_ = 0;
  // Bytes of the rewritten stream not yet written: records come in small pieces.
  static constexpr std::size_t kWriteBufferSize = 1 << 16;
  std::unique_ptr<std::uint8_t[]> writeBuffer_;
  std::size_t writeFill_ = 0;
  bool prepared_ = false;
  std::int64_t entryOutputPosition_ = -1;
  bool finished_ = false;
};

}  // namespace nuv2xls
