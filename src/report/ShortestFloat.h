// The decimal a 32-bit float value stands for: the shortest decimal that
// reads back as the same float, so that 116.2 sent as a float is 116.2 in a
// cell rather than 116.199996948242.
#pragma once

namespace nuv2xls {

// The shortest decimal of value, as a double; NaN and infinities unchanged.
double ShortestDecimal(float value);

}  // namespace nuv2xls
