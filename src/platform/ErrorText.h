// Turning a caught exception into the one-line error text the task prints.
#pragma once
#include <exception>
#include <string>

namespace nuv2xls {

// The exception's class name without namespaces, e.g. "EXlsReadError";
// "Exception" for what cannot be named.
std::string ExceptionClassName(const std::exception& error);

// Class name + ": " + message + " ()".
std::string ExceptionErrorText(const std::exception& error);

}  // namespace nuv2xls
