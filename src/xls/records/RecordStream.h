// The two faces of the workbook stream that the record layer uses. The
// container implements them over its "Workbook" stream; the memory forms serve
// tools, tests and size passes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "xls/records/BulkMemory.h"

namespace nuv2xls {

class TRecordInput {
 public:
  virtual ~TRecordInput() = default;
  // Reads exactly count bytes; fails when fewer remain.
  virtual void ReadStreamBytes(void* destination, size_t count) = 0;
  // True when read position + margin >= stream size.
  virtual bool AtEnd(int margin) = 0;
  // Bytes from the read position to the end of the stream.
  virtual uint64_t BytesLeft() const = 0;
};

class TRecordOutput {
 public:
  virtual ~TRecordOutput() = default;
  virtual void WriteBytes(const void* source, size_t count) = 0;
  virtual void WriteWord(uint16_t value);
  // Bytes written to the stream so far.
  virtual uint64_t StreamPosition() const = 0;
};

// Reads from a byte range it does not own.
class TMemoryRecordInput : public TRecordInput {
 public:
  explicit TMemoryRecordInput(std::span<const uint8_t> bytes) : Bytes(bytes) {}
  void ReadStreamBytes(void* destination, size_t count) override;
  bool AtEnd(int margin) override;
  uint64_t BytesLeft() const override { return Bytes.size() - Pos; }
  uint64_t Position() const { return Pos; }
  // The bytes from the read position on.
  std::span<const uint8_t> Rest() const { return Bytes.subspan(Pos); }
  // Moves the read position, at most to the end.
  void Seek(size_t position) { Pos = position < Bytes.size() ? position : Bytes.size(); }

 private:
  std::span<const uint8_t> Bytes;
  size_t Pos = 0;
};

// What TBufferedRecordInput owns; a base of its own so that it is there
// before the memory input that reads it.
struct TBufferedBytes {
  TBulkArray<uint8_t> Buffered;  // not cleared first: it is read over at once
  size_t Size = 0;
};

// The rest of another input read into memory in one piece, so that its
// records can be looked at in place. A read past the end fails as the other
// input fails there.
class TBufferedRecordInput : private TBufferedBytes, public TMemoryRecordInput {
 public:
  explicit TBufferedRecordInput(TRecordInput& source);
  void ReadStreamBytes(void* destination, size_t count) override;
  // The buffered byte at a read position, for records kept where they lie;
  // valid while this input lives.
  uint8_t* MutableAt(size_t position) { return Buffered.get() + position; }
  // Once the source is gone: a read past the end fails as a memory read does.
  void ForgetSource() { Source = nullptr; }

 private:
  TRecordInput* Source;
};

// Collects written bytes in memory.
class TMemoryRecordOutput : public TRecordOutput {
 public:
  void WriteBytes(const void* source, size_t count) override;
  uint64_t StreamPosition() const override { return Bytes.size(); }
  std::vector<uint8_t> Bytes;
};

}  // namespace nuv2xls
