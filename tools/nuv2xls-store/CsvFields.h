// Typed fields of a CSV record, each failing with the file and line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "CsvReader.h"

namespace nuv2xls {

struct TCsvAddress {
  int Channel = 0, Rtu = 0, Point = 0;
};

// Decimal, or hexadecimal after "0x"; within [min, max].
std::optional<int64_t> IntField(const TCsvReader& csv, const std::string& column, int64_t min, int64_t max);
int64_t RequiredInt(const TCsvReader& csv, const std::string& column, int64_t min, int64_t max);
// A finite decimal number; "," may stand for the decimal point.
std::optional<double> RealField(const TCsvReader& csv, const std::string& column);
// "channel:rtu:point", each 0..65535.
std::optional<TCsvAddress> AddressField(const TCsvReader& csv, const std::string& column);
// Local "dd.mm.yyyy hh:nn:ss" or Unix seconds.
std::optional<int64_t> TimeField(const TCsvReader& csv, const std::string& column);
// TC, TT or TI as the store's point kind; only the kinds listed are accepted.
int KindField(const TCsvReader& csv, const std::string& column, bool statusAllowed);

// The address columns channel, rtu and point, each 0..65535.
TCsvAddress PointAddress(const TCsvReader& csv);

}  // namespace nuv2xls
