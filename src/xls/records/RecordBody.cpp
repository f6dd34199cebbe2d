/*
 * Stores a record body either inside the object or in a block of its own, with Length alone
 * deciding which. A long body's block starts with its arena pointer, and Storage then holds the
 * address just behind that word. Release reads the word to return the block to where it came from.
 * Length must therefore change together with Storage, and not before the old block is released.
 */
#include "xls/records/RecordBody.h"

#include <cstring>
#include <limits>
#include <new>

#include "xls/records/RecordArena.h"

namespace nuv2xls {

namespace {

// Length is kept in 32 bits; a larger size fails here instead of being cut short.
uint32_t CheckedLength(size_t length) {
  if (length > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  return static_cast<uint32_t>(length);
}

// The word in front of a long body's bytes: the arena its block came from.
constexpr size_t OwnerWord = sizeof(TRecordArena*);

}  // namespace

TRecordBody::TRecordBody(size_t length, TRecordArena* arena, TNoFill) : Length(CheckedLength(length)) {
  if (IsInline()) return;
  // With 8-byte pointers, a body of 20 bytes takes a block of 28.
  const size_t size = OwnerWord + length;
  auto* block = static_cast<uint8_t*>(arena ? arena->Allocate(size) : ::operator new(size));
  // Written for the heap too: the null pointer is what Release goes by.
  std::memcpy(block, &arena, OwnerWord);
  uint8_t* bytes = block + OwnerWord;
  // Copied as bytes, since Storage is a byte array without a pointer's alignment.
  std::memcpy(Storage, &bytes, sizeof bytes);
}

TRecordBody::TRecordBody(size_t length, uint8_t fill) : TRecordBody(length, nullptr, TNoFill{}) {
  // Apart, so that the compiler sees which storage each length fills.
  if (IsInline())
    std::memset(Storage, fill, Length);
  else
    std::memset(HeapBlock(), fill, Length);
}

TRecordBody TRecordBody::ForReading(size_t length, TRecordArena* arena) {
  return TRecordBody(length, arena, TNoFill{});
}

TRecordBody::TRecordBody(const uint8_t* bytes, size_t length) : TRecordBody(length) {
  // The test lets an empty body be made from a null pointer.
  if (length > 0) std::memcpy(data(), bytes, length);
}

TRecordBody::TRecordBody(TRecordBody&& other) noexcept : Length(other.Length) {
  std::memcpy(Storage, other.Storage, sizeof Storage);
  // A length of 0 counts as inline, so the source's destructor leaves the moved block alone. The
  // block still belongs to its arena, if it has one.
  other.Length = 0;
}

TRecordBody& TRecordBody::operator=(const TRecordBody& other) {
  // The copy is made before the old bytes go, so a failed allocation leaves this body as it was.
  // Copies take long blocks from the heap, even when the source lies in an arena.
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
  if (!IsInline()) {
    // Steps back to the true start of the block. The size given to the arena must match the one
    // allocated, so Length is cleared last.
    uint8_t* block = HeapBlock() - OwnerWord;
    TRecordArena* arena;
    std::memcpy(&arena, block, OwnerWord);
    if (arena)
      arena->Free(block, OwnerWord + Length);
    else
      ::operator delete(block);
  }
  Length = 0;
}

bool operator==(const TRecordBody& a, const TRecordBody& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace nuv2xls
