/*
 * Turns the dynamic type of an exception into a readable class name, without the program's own
 * namespace.
 */
#include "mail/MailErrors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace nuv2xls {

std::string ErrorClassName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // The demangled text is allocated with malloc, hence std::free as the deleter; if demangling
  // fails, the raw name is used.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  const std::string ownNamespace = "nuv2xls::";
  if (name.compare(0, ownNamespace.size(), ownNamespace) == 0) name.erase(0, ownNamespace.size());
  return name;
}

} // namespace nuv2xls
