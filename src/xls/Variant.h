// The tagged value in which a cell value travels from the report builder to
// the workbook facade.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace nuv2xls {

class TVariant {
 public:
  TVariant() = default;
  TVariant(double value) : value_(value) {}
  TVariant(int32_t value) : value_(value) {}
  TVariant(std::string utf8Text) : value_(std::move(utf8Text)) {}
  TVariant(const char* utf8Text) : value_(std::string(utf8Text)) {}

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsDouble() const { return std::holds_alternative<double>(value_); }
  bool IsInt32() const { return std::holds_alternative<int32_t>(value_); }
  bool IsText() const { return std::holds_alternative<std::string>(value_); }

  double AsDouble() const { return std::get<double>(value_); }
  int32_t AsInt32() const { return std::get<int32_t>(value_); }
  const std::string& AsText() const { return std::get<std::string>(value_); }

  bool operator==(const TVariant&) const = default;

 private:
  std::variant<std::monostate, double, int32_t, std::string> value_;
};

} // namespace nuv2xls
