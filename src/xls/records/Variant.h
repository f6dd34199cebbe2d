// The tagged value in which a cell value travels between the report builder,
// the facade and the cell records. 8-bit text is UTF-8 in this program.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nuv2xls {

enum class TVarKind {
  Empty,
  Null,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  Single,
  Double,
  Currency,  // fixed point, 4 decimals
  Date,      // days since 30.12.1899
  Boolean,
  WideText,  // UTF-16
  Text,      // 8-bit text, UTF-8
  Error,     // an error code
  Other,     // object references, nested variants, decimals
};

class TVariant {
 public:
  TVariant() = default;
  // The report builder's kinds: a double, a 32-bit integer, 8-bit (UTF-8) text.
  TVariant(double value) : TVariant(TVarKind::Double, 0, value, false) {}
  TVariant(int32_t value) : TVariant(TVarKind::Int32, value, 0, false) {}
  TVariant(std::string utf8) : VarKind(TVarKind::Text), Narrow(std::move(utf8)) {}
  TVariant(const char* utf8) : TVariant(std::string(utf8)) {}
  static TVariant Null();
  static TVariant FromInt(int64_t value, TVarKind kind = TVarKind::Int32);
  static TVariant FromDouble(double value);
  static TVariant FromSingle(float value);
  static TVariant FromDate(double days);
  static TVariant FromCurrency(int64_t tenThousandths);
  static TVariant FromBool(bool value);
  static TVariant FromWide(std::u16string text);
  static TVariant FromText(std::string utf8);
  static TVariant FromError(uint32_t code);
  static TVariant OtherKind();

  TVarKind Kind() const { return VarKind; }
  bool IsEmpty() const { return VarKind == TVarKind::Empty; }
  bool IsNull() const { return VarKind == TVarKind::Null; }
  bool IsIntegerKind() const;
  // Integers, single, double, currency and date: all convert to a double.
  bool IsNumeric() const;
  bool IsTextKind() const { return VarKind == TVarKind::WideText || VarKind == TVarKind::Text; }
  // A text kind without characters.
  bool IsEmptyText() const {
    return (VarKind == TVarKind::WideText && Wide.empty()) || (VarKind == TVarKind::Text && Narrow.empty());
  }
  bool IsDouble() const { return VarKind == TVarKind::Double; }
  bool IsInt32() const { return VarKind == TVarKind::Int32; }
  bool IsText() const { return VarKind == TVarKind::Text; }
  double AsDouble() const { return Real; }
  int32_t AsInt32() const { return static_cast<int32_t>(Int); }
  const std::string& AsText() const { return Narrow; }

  // Numeric kinds as a double; booleans 1 or 0; anything else 0.
  double ToDouble() const;
  bool AsBool() const { return Bool; }
  int64_t AsInt() const { return Int; }
  uint32_t AsErrorCode() const { return static_cast<uint32_t>(Int); }
  // The value as UTF-16 text (8-bit text decoded from UTF-8; numbers with a point).
  std::u16string ToWide() const;
  // The value as UTF-8 text, for messages.
  std::string ToText() const;

  // Same kind and same value.
  bool operator==(const TVariant& other) const;

 private:
  TVariant(TVarKind kind, int64_t integer, double real, bool boolean);

  TVarKind VarKind = TVarKind::Empty;
  int64_t Int = 0;
  double Real = 0;
  bool Bool = false;
  std::u16string Wide;
  std::string Narrow;
};

}  // namespace nuv2xls
