// The RK number form of BIFF8: a 30-bit integer or the high half of a double,
// optionally divided by 100.
#pragma once
#include <cstdint>

namespace nuv2xls {

// True when x has an RK form that decodes back to exactly x.
bool EncodeRK(double x, uint32_t& rk);
double DecodeRK(uint32_t rk);

}  // namespace nuv2xls
