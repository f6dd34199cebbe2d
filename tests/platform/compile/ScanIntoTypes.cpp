// Compiled by the tests, not linked: case 0 must compile, every other case
// must stop the build with the named check (NUV2XLS_SCAN_CASE picks one).
#include <cstdint>
#include <string>

#include "platform/ScanInto.h"

namespace {

struct TFields {
  int32_t Number = 0;
  int64_t Wide = 0;
  uint16_t Narrow = 0;
  char Letter = 0;
  double Real = 0;
  std::string Text;
};

[[maybe_unused]] int Scan(const char* input, TFields& f) {
  using nuv2xls::ScanInto;
#if NUV2XLS_SCAN_CASE == 0
  return ScanInto(input, "%d %Ld %hu %c %lf %ls %*d%%", &f.Number, &f.Wide, &f.Narrow, &f.Letter, &f.Real, &f.Text);
#elif NUV2XLS_SCAN_CASE == 1
  return ScanInto(input, "%d", &f.Wide);  // a field made wider
#elif NUV2XLS_SCAN_CASE == 2
  return ScanInto(input, "%d", &f.Narrow);  // a field made narrower
#elif NUV2XLS_SCAN_CASE == 3
  return ScanInto(input, "%f", &f.Real);  // float format, double place
#elif NUV2XLS_SCAN_CASE == 4
  return ScanInto(input, "%s", &f.Text);  // char format, string place
#elif NUV2XLS_SCAN_CASE == 5
  return ScanInto(input, "%d %d", &f.Number);
#elif NUV2XLS_SCAN_CASE == 6
  return ScanInto(input, "%d", &f.Number, &f.Number);
#elif NUV2XLS_SCAN_CASE == 7
  return ScanInto(input, "%q", &f.Number);
#endif
}

}  // namespace
