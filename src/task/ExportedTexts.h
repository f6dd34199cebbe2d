// The two texts the executable exports for the task host: its display name
// and its trace name. Filled by the entry before the first host call.
#pragma once

extern "C" {
extern char lpszServerTypeString[64];
extern char lpszServerTraceName[64];
}

namespace nuv2xls {

inline constexpr char kServerTypeString[] = "Экспорт в Excel";
inline constexpr char kServerTraceName[] = "<nuvtoxls>";

}  // namespace nuv2xls
