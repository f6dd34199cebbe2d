// The bytes of one record body. A worksheet holds hundreds of thousands of
// cell records whose bodies are 6 to 16 bytes long, so short bodies live
// inside the object and only longer ones take a block of their own: from the
// record arena for bodies read with their records, else from the heap. The
// block starts with a word naming its arena (none for the heap), as records
// do. Bodies are built elsewhere (std::vector) and handed over; once held, a
// body changes in place or is replaced whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace nuv2xls {

class TRecordArena;

class TRecordBody {
 public:
  static constexpr size_t InlineCapacity = 16;

  TRecordBody() noexcept = default;
  // length bytes, all set to fill.
  explicit TRecordBody(size_t length, uint8_t fill = 0);
  TRecordBody(const uint8_t* bytes, size_t length);
  // length bytes to be read over at once, not cleared; a long body's block
  // comes from the arena (when given), which has to outlive the body.
  static TRecordBody ForReading(size_t length, TRecordArena* arena);
  TRecordBody(std::initializer_list<uint8_t> bytes) : TRecordBody(bytes.begin(), bytes.size()) {}
  TRecordBody(const std::vector<uint8_t>& bytes) : TRecordBody(bytes.data(), bytes.size()) {}
  template <std::input_iterator TIterator>
  TRecordBody(TIterator first, TIterator last) : TRecordBody(static_cast<size_t>(last - first)) {
    uint8_t* out = data();
    for (; first != last; ++first) *out++ = static_cast<uint8_t>(*first);
  }

  TRecordBody(const TRecordBody& other) : TRecordBody(other.data(), other.size()) {}
  TRecordBody(TRecordBody&& other) noexcept;
  TRecordBody& operator=(const TRecordBody& other);
  TRecordBody& operator=(TRecordBody&& other) noexcept;
  ~TRecordBody() { Release(); }

  size_t size() const { return Length; }
  bool empty() const { return Length == 0; }
  uint8_t* data() { return IsInline() ? Storage : HeapBlock(); }
  const uint8_t* data() const { return IsInline() ? Storage : HeapBlock(); }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + Length; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + Length; }
  uint8_t& operator[](size_t index) { return data()[index]; }
  uint8_t operator[](size_t index) const { return data()[index]; }
  std::vector<uint8_t> ToVector() const { return {begin(), end()}; }

  friend bool operator==(const TRecordBody& a, const TRecordBody& b);

 private:
  struct TNoFill {};
  TRecordBody(size_t length, TRecordArena* arena, TNoFill);
  bool IsInline() const { return Length <= InlineCapacity; }
  uint8_t* HeapBlock() const;
  void Release() noexcept;

  uint32_t Length = 0;
  // The bytes themselves, or the address of the heap block that holds them.
  uint8_t Storage[InlineCapacity] = {};
};

}  // namespace nuv2xls
