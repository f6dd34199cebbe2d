// The container's "Workbook" stream seen as the record layer's input and output.
#pragma once
#include "xls/Ole2File.h"
#include "xls/records/RecordStream.h"

namespace nuv2xls {

// Forwards the record layer's reads, writes and position queries to an OLE2 container, one adapter
// for each direction. Neither buffers or keeps a position of its own, and both hold the container
// by reference, so it must outlive them.
class TContainerRecordInput final : public TRecordInput {
 public:
  explicit TContainerRecordInput(TOle2File& container) : container_(container) {}
  void ReadStreamBytes(void* destination, size_t count) override { container_.ReadStreamBytes(destination, count); }
  bool AtEnd(int margin) override { return container_.AtEnd(margin); }

 private:
  TOle2File& container_;
};

class TContainerRecordOutput final : public TRecordOutput {
 public:
  explicit TContainerRecordOutput(TOle2File& container) : container_(container) {}
  void WriteBytes(const void* source, size_t count) override { container_.WriteBytes(source, count); }
  uint64_t StreamPosition() const override { return container_.StreamPosition(); }

 private:
  TOle2File& container_;
};

} // namespace nuv2xls
