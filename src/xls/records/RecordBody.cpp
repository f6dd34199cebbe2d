#include "xls/records/RecordBody.h"

#include <cstring>
#include <limits>
#include <new>

namespace nuv2xls {

namespace {

uint32_t CheckedLength(size_t length) {
  if (length > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  return static_cast<uint32_t>(length);
}

}  // namespace

TRecordBody::TRecordBody(size_t length, uint8_t fill) : Length(CheckedLength(length)) {
  if (!IsInline()) {
    uint8_t* block = new uint8_t[length];
    std::memcpy(Storage, &block, sizeof block);
  }
  std::memset(data(), fill, length);
}

TRecordBody::TRecordBody(const uint8_t* bytes, size_t length) : TRecordBody(length) {
  if (length > 0) std::memcpy(data(), bytes, length);
}

TRecordBody::TRecordBody(TRecordBody&& other) noexcept : Length(other.Length) {
  std::memcpy(Storage, other.Storage, sizeof Storage);
  other.Length = 0;
}

TRecordBody& TRecordBody::operator=(const TRecordBody& other) {
  if (this != &other) *this = TRecordBody(other);
  return *this;
}

TRecordBody& TRecordBody::operator=(TRecordBody&& other) noexcept {
  if (this != &other) {
    Release();
    Length = other.Length;
    std::memcpy(Storage, other.Storage, sizeof Storage);
    other.Length = 0;
  }
  return *this;
}

uint8_t* TRecordBody::HeapBlock() const {
  uint8_t* block;
  std::memcpy(&block, Storage, sizeof block);
  return block;
}

void TRecordBody::Release() noexcept {
  if (!IsInline()) delete[] HeapBlock();
  Length = 0;
}

bool operator==(const TRecordBody& a, const TRecordBody& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace nuv2xls
