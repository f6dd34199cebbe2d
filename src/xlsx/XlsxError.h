// A package or part that cannot be read or written: one English message that
// names the file and what is wrong with it.
#pragma once
#include <stdexcept>

namespace nuv2xls {

class EXlsxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nuv2xls
