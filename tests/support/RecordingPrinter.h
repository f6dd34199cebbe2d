// The one recording printer of the tests: every line of the three channels,
// in the order printed.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Printer.h"

namespace nuv2xls::test {

class TRecordingPrinter final : public TPrinter {
 public:
  void d_printf(std::string_view message) override { Lines.emplace_back(message); }
  void m_printf(std::string_view message) override { Lines.emplace_back(message); }
  void e_printf(std::string_view message) override { Lines.emplace_back(message); }
  std::vector<std::string> Lines;
};

}  // namespace nuv2xls::test
