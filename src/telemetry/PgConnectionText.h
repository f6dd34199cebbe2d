// Why libpq cannot take a connection text, in words that name the keyword at
// fault and never show a value: a value may be a password typed by mistake.
#pragma once
#include <string>

namespace nuv2xls {

// The fault of a connection text that PQconninfoParse refused: an unknown
// keyword, a keyword without "=", a value without its closing quote; empty
// when none of these is found.
std::string ConnectionTextFault(const std::string& connection);

}  // namespace nuv2xls
