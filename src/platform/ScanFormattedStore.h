// Storing scanned values into the caller's places by size prefix.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv2xls::scan {

enum class TSizePrefix { None, h, H, l, L };

void StoreInteger(void* destination, TSizePrefix size, uint64_t value);
// False when the value does not fit the destination (only the 6-byte real can overflow).
bool StoreFloat(void* destination, TSizePrefix size, long double value);
void StoreText(void* destination, TSizePrefix size, const char* bytes, size_t length);

// The 48-bit real format: exponent byte (bias 129), 39-bit fraction, sign in
// the top bit of the last byte. False on overflow, infinity or NaN.
bool EncodeReal48(long double value, uint8_t out[6]);

}  // namespace nuv2xls::scan
