/*
 * Demangles an exception's dynamic type through the C++ ABI library and builds the printed error
 * line from it.
 */
#include "platform/ErrorText.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace nuv2xls {

std::string ExceptionClassName(const std::exception& error) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status),
                                              std::free);
  if (status != 0 || !name) return "Exception";
  std::string full(name.get());
  // A template's arguments may hold "::" themselves, so the cut at the last one below would leave
  // a fragment such as "T>".
  if (full.find('<') != std::string::npos) return "Exception";
  size_t colon = full.rfind("::");
  return colon == std::string::npos ? full : full.substr(colon + 2);
}

std::string ExceptionErrorText(const std::exception& error, const std::string& where) {
  return ExceptionClassName(error) + ": " + error.what() + " (" + where + ")";
}

}  // namespace nuv2xls
