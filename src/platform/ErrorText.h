// Turning a caught exception into the one-line error text the task prints.
#pragma once
#include <exception>
#include <string>

namespace nuv2xls {

// The exception's class name without namespaces, e.g. "EXlsReadError";
// "Exception" for what cannot be named.
std::string ExceptionClassName(const std::exception& error);

// Class name + ": " + message + " (" + where + ")": the pair of parentheses
// stays, empty, when nothing says where the failure happened.
std::string ExceptionErrorText(const std::exception& error, const std::string& where = "");

}  // namespace nuv2xls
