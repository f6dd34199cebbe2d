/*
 * Builds tagged values and converts them to numbers and text. The kind decides which field is
 * meaningful: integers, currency and error codes share Int, floating kinds and dates share Real,
 * and booleans and the two text forms have fields of their own. Conversions and comparison
 * therefore switch on the kind before they touch a field, and a new kind has to be considered in
 * each of those switches.
 */
#include "xls/records/Variant.h"

#include "platform/Encoding.h"

#include <cstdio>

namespace nuv2xls {

TVariant::TVariant(TVarKind kind, int64_t integer, double real, bool boolean)
    : VarKind(kind), Int(integer), Real(real), Bool(boolean) {}

TVariant TVariant::Null() { return TVariant(TVarKind::Null, 0, 0, false); }
TVariant TVariant::FromInt(int64_t value, TVarKind kind) { return TVariant(kind, value, 0, false); }
TVariant TVariant::FromDouble(double value) { return TVariant(TVarKind::Double, 0, value, false); }
// The float is widened, not rounded to its short decimal form: 0.1f prints as 0.100000001490116 in
// ToText.
TVariant TVariant::FromSingle(float value) { return TVariant(TVarKind::Single, 0, value, false); }
TVariant TVariant::FromDate(double days) { return TVariant(TVarKind::Date, 0, days, false); }
TVariant TVariant::FromCurrency(int64_t tenThousandths) {
  return TVariant(TVarKind::Currency, tenThousandths, 0, false);
}
TVariant TVariant::FromBool(bool value) { return TVariant(TVarKind::Boolean, 0, 0, value); }
TVariant TVariant::FromError(uint32_t code) { return TVariant(TVarKind::Error, code, 0, false); }
TVariant TVariant::OtherKind() { return TVariant(TVarKind::Other, 0, 0, false); }

TVariant TVariant::FromWide(std::u16string text) {
  TVariant v(TVarKind::WideText, 0, 0, false);
  v.Wide = std::move(text);
  return v;
}

TVariant TVariant::FromText(std::string utf8) {
  TVariant v(TVarKind::Text, 0, 0, false);
  v.Narrow = std::move(utf8);
  return v;
}

// Currency is left out although it also lives in Int, because its value is scaled by 10000 and
// must not be printed or converted unscaled.
bool TVariant::IsIntegerKind() const {
  switch (VarKind) {
    case TVarKind::Int8:
    case TVarKind::Int16:
    case TVarKind::Int32:
    case TVarKind::Int64:
    case TVarKind::UInt8:
    case TVarKind::UInt16:
    case TVarKind::UInt32: return true;
    default: return false;
  }
}

bool TVariant::IsNumeric() const {
  return IsIntegerKind() || VarKind == TVarKind::Single || VarKind == TVarKind::Double ||
         VarKind == TVarKind::Currency || VarKind == TVarKind::Date;
}

double TVariant::ToDouble() const {
  if (IsIntegerKind()) return static_cast<double>(Int);
  switch (VarKind) {
    case TVarKind::Single:
    case TVarKind::Double:
    case TVarKind::Date: return Real;
    // 12500 ten-thousandths become 1.25.
    case TVarKind::Currency: return static_cast<double>(Int) / 10000.0;
    case TVarKind::Boolean: return Bool ? 1.0 : 0.0;
    default: return 0.0;
  }
}

std::string TVariant::ToText() const {
  char buffer[64];
  if (IsIntegerKind()) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(Int));
    return buffer;
  }
  switch (VarKind) {
    case TVarKind::Single:
    case TVarKind::Double:
    case TVarKind::Date:
    // Dates print as their day number, not as a calendar date, and 15 significant digits hide most
    // binary rounding noise: 0.1 + 0.2 prints as 0.3.
    case TVarKind::Currency: std::snprintf(buffer, sizeof buffer, "%.15g", ToDouble()); return buffer;
    case TVarKind::Boolean: return Bool ? "True" : "False";
    case TVarKind::WideText: return Utf16ToUtf8(Wide);
    case TVarKind::Text: return Narrow;
    case TVarKind::Error:
      std::snprintf(buffer, sizeof buffer, "Error %lld", static_cast<long long>(Int));
      return buffer;
    default: return "";
  }
}

std::u16string TVariant::ToWide() const {
  // Wide text is returned directly, which avoids a round trip through UTF-8.
  if (VarKind == TVarKind::WideText) return Wide;
  if (VarKind == TVarKind::Text) return Utf8ToUtf16(Narrow);
  return Utf8ToUtf16(ToText());
}

bool TVariant::operator==(const TVariant& other) const {
  // Kinds are never converted to compare: an Int32 of 1 differs from a Double of 1.
  if (VarKind != other.VarKind) return false;
  switch (VarKind) {
    case TVarKind::Single:
    case TVarKind::Double:
    case TVarKind::Date: return Real == other.Real;
    case TVarKind::Boolean: return Bool == other.Bool;
    case TVarKind::WideText: return Wide == other.Wide;
    case TVarKind::Text: return Narrow == other.Narrow;
    // Covers integers, currency and error codes. Empty, Null and Other values hold 0 there as
    // their factories build them, so two of the same kind are equal.
    default: return Int == other.Int;
  }
}

}  // namespace nuv2xls
