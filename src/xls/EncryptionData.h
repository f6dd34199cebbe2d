// The encryption slot of a container: a password and an engine, both empty in
// this system, so the output is never encrypted.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace nuv2xls {

class TEncryptionEngine {
 public:
  virtual ~TEncryptionEngine() = default;
  virtual std::uint16_t EncodeWord(std::uint16_t value) = 0;
};

struct TEncryptionData {
  std::u16string password;
  std::unique_ptr<TEncryptionEngine> engine;
};

} // namespace nuv2xls
